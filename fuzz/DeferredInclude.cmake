# Lets scripts/fuzz-smoke build fuzz/ in a tree whose top-level CMakeLists.txt does not add it:
# passed as CMAKE_PROJECT_INCLUDE, it reads fuzz/CMakeLists.txt once every library target exists.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)
