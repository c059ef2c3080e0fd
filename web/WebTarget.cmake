# The browser build as part of the main build: configures web/ for wasm32-wasi in
# build/web and packs the site into build/web/site (what `puzzle-battle-server serve
# --web-root` serves under /play/). Needs Debian's wasi-libc, libc++-dev-wasm32 and
# libclang-rt-dev-wasm32 beside clang and lld; without them the target is left out.
include(ExternalProject)

find_program(PB_WASM_LD wasm-ld)
find_program(PB_CLANGXX clang++)
if(NOT PB_WASM_LD OR NOT PB_CLANGXX OR NOT EXISTS /usr/include/wasm32-wasi/stdio.h
   OR NOT EXISTS /usr/lib/wasm32-wasi/libc++.a)
    message(STATUS "wasm32-wasi toolchain not found: the browser build is left out "
                   "(scripts/install-deps installs it)")
    return()
endif()

set(PB_WEB_SITE ${CMAKE_BINARY_DIR}/web/site)
ExternalProject_Add(web
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
    BINARY_DIR ${CMAKE_BINARY_DIR}/web/build
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/web/wasm32-wasi.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DPB_RESOURCES=${PB_RESOURCE_ROOT}
        -DPB_WEB_OUT=${PB_WEB_SITE}
        -DPB_SETTINGS_URL=${PB_SETTINGS_URL}
        -DPB_SERVER_URL=${PB_SERVER_URL}
        -DPB_DEVICE_ID=${PB_DEVICE_ID}
        -DPB_APP_KEY=${PB_APP_KEY}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
if(TARGET assets)
    add_dependencies(web assets)
endif()
