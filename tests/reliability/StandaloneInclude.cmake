# For a tree whose tests/CMakeLists.txt does not add this folder yet: passed as
# CMAKE_PROJECT_INCLUDE, it reads tests/reliability/CMakeLists.txt once every target exists.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include
               ${CMAKE_SOURCE_DIR}/tests/reliability/CMakeLists.txt)
