# Copies resources/data.txt and resources/text/* (when present) into the resource root.
# Run as: cmake -DSRC=<source resources> -DDST=<resource root> -P copy_texts.cmake
if(EXISTS ${SRC}/data.txt)
    file(COPY ${SRC}/data.txt DESTINATION ${DST})
endif()
if(IS_DIRECTORY ${SRC}/text)
    file(REMOVE_RECURSE ${DST}/text)
    file(COPY ${SRC}/text DESTINATION ${DST})
endif()
