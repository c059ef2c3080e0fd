# The engine's sources, named one by one, for every build target (platform/CMakeLists.txt for
# the desktop, web/CMakeLists.txt for the browser). A file belongs to exactly one list:
#   PB_PLATFORM_SOURCES          every backend (no desktop library, no thread of its own)
#   PB_PLATFORM_DESKTOP_SOURCES  the window and headless runs: curl, SQLite, libcrypto, libplist,
#                                POSIX files, the headless backend
#   PB_PLATFORM_SDL_SOURCES      the SDL2 window backend
#   PB_PLATFORM_WEB_SOURCES      the browser backend (wasm32-wasi and the page's imports)
# pb_check_source_lists() stops the configure when a source under platform/ is in none of them.
include_guard(DIRECTORY)
set(_pb_platform ${CMAKE_CURRENT_LIST_DIR})

set(PB_PLATFORM_SOURCES
    ${_pb_platform}/core/Application.cpp
    ${_pb_platform}/core/ColorLayer.cpp
    ${_pb_platform}/core/ContentScale.cpp
    ${_pb_platform}/core/Director.cpp
    ${_pb_platform}/core/DrawLook.cpp
    ${_pb_platform}/core/FileUtils.cpp
    ${_pb_platform}/core/FixedStep.cpp
    ${_pb_platform}/core/GradientLayer.cpp
    ${_pb_platform}/core/KeyDispatcher.cpp
    ${_pb_platform}/core/Label.cpp
    ${_pb_platform}/core/Layer.cpp
    ${_pb_platform}/core/Menu.cpp
    ${_pb_platform}/core/MenuItem.cpp
    ${_pb_platform}/core/MenuItemSprite.cpp
    ${_pb_platform}/core/Node.cpp
    ${_pb_platform}/core/ProgressBar.cpp
    ${_pb_platform}/core/Scene.cpp
    ${_pb_platform}/core/Scheduler.cpp
    ${_pb_platform}/core/Sprite.cpp
    ${_pb_platform}/core/SpriteFrame.cpp
    ${_pb_platform}/core/SpriteFrameCache.cpp
    ${_pb_platform}/core/TableView.cpp
    ${_pb_platform}/core/TableViewCell.cpp
    ${_pb_platform}/core/TableViewDataSource.cpp
    ${_pb_platform}/core/Texture.cpp
    ${_pb_platform}/core/TextureCache.cpp
    ${_pb_platform}/core/TouchDispatcher.cpp
    ${_pb_platform}/actions/Action.cpp
    ${_pb_platform}/actions/ActionManager.cpp
    ${_pb_platform}/actions/Animate.cpp
    ${_pb_platform}/actions/Animation.cpp
    ${_pb_platform}/actions/CallFunc.cpp
    ${_pb_platform}/actions/DelayTime.cpp
    ${_pb_platform}/actions/EaseSineOut.cpp
    ${_pb_platform}/actions/FadeIn.cpp
    ${_pb_platform}/actions/FadeOut.cpp
    ${_pb_platform}/actions/FadeTo.cpp
    ${_pb_platform}/actions/MoveBy.cpp
    ${_pb_platform}/actions/MoveTo.cpp
    ${_pb_platform}/actions/Repeat.cpp
    ${_pb_platform}/actions/RepeatForever.cpp
    ${_pb_platform}/actions/RotateBy.cpp
    ${_pb_platform}/actions/RotateTo.cpp
    ${_pb_platform}/actions/ScaleTo.cpp
    ${_pb_platform}/actions/Sequence.cpp
    ${_pb_platform}/actions/Spawn.cpp
    ${_pb_platform}/actions/TintTo.cpp
    ${_pb_platform}/services/Alerts.cpp
    ${_pb_platform}/services/AssetMisses.cpp
    ${_pb_platform}/services/Audio.cpp
    ${_pb_platform}/services/DigestService.cpp
    ${_pb_platform}/services/FileRead.cpp
    ${_pb_platform}/services/Files.cpp
    ${_pb_platform}/services/HttpClient.cpp
    ${_pb_platform}/services/ImageHeader.cpp
    ${_pb_platform}/services/Json.cpp
    ${_pb_platform}/services/Log.cpp
    ${_pb_platform}/services/PlistDepth.cpp
    ${_pb_platform}/services/PlistReader.cpp
    ${_pb_platform}/services/Random.cpp
    ${_pb_platform}/services/SaveStore.cpp
    ${_pb_platform}/services/SaveStoreValues.cpp
    ${_pb_platform}/services/TestTransport.cpp
    ${_pb_platform}/backends/headless/JsonWriter.cpp
    ${_pb_platform}/backends/headless/SceneDump.cpp)

set(PB_PLATFORM_DESKTOP_SOURCES
    ${_pb_platform}/backends/headless/HeadlessBackend.cpp
    ${_pb_platform}/backends/headless/ScriptCommand.cpp
    ${_pb_platform}/services/CurlTransport.cpp
    ${_pb_platform}/services/DesktopServices.cpp
    ${_pb_platform}/services/LibplistReader.cpp
    ${_pb_platform}/services/OpenSslDigest.cpp
    ${_pb_platform}/services/PosixFileStorage.cpp
    ${_pb_platform}/services/SqliteSaveStoreBackend.cpp)

set(PB_PLATFORM_SDL_SOURCES
    ${_pb_platform}/backends/sdl/SdlAudio.cpp
    ${_pb_platform}/backends/sdl/SdlDrawList.cpp
    ${_pb_platform}/backends/sdl/SdlNodeRenderer.cpp
    ${_pb_platform}/backends/sdl/SdlOverlay.cpp
    ${_pb_platform}/backends/sdl/SdlPictureDiff.cpp
    ${_pb_platform}/backends/sdl/SdlPng.cpp
    ${_pb_platform}/backends/sdl/SdlScreenshot.cpp
    ${_pb_platform}/backends/sdl/SdlText.cpp
    ${_pb_platform}/backends/sdl/SdlTextureStore.cpp
    ${_pb_platform}/backends/sdl/SdlVideo.cpp
    ${_pb_platform}/backends/sdl/SdlWindow.cpp
    ${_pb_platform}/backends/sdl/SdlWindowBackend.cpp)

set(PB_PLATFORM_WEB_SOURCES
    ${_pb_platform}/backends/web/LocalStorageFileStorage.cpp
    ${_pb_platform}/backends/web/LocalStorageSaveStoreBackend.cpp
    ${_pb_platform}/backends/web/PageDigest.cpp
    ${_pb_platform}/backends/web/WebBackend.cpp
    ${_pb_platform}/backends/web/WebFetchTransport.cpp
    ${_pb_platform}/backends/web/WebPlistReader.cpp
    ${_pb_platform}/backends/web/WebRenderer.cpp
    ${_pb_platform}/backends/web/WebServices.cpp)

# Every .cpp under `dir` must be named in one of the lists given (by their variable names).
function(pb_check_source_lists dir)
    file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(_listed)
    foreach(_list IN LISTS ARGN)
        list(APPEND _listed ${${_list}})
    endforeach()
    foreach(_file IN LISTS _all)
        if(NOT _file IN_LIST _listed)
            message(FATAL_ERROR "${_file} is in no source list: name it in the list of the "
                                "backends it builds for (${ARGN})")
        endif()
    endforeach()
endfunction()

pb_check_source_lists(${_pb_platform} PB_PLATFORM_SOURCES PB_PLATFORM_DESKTOP_SOURCES
    PB_PLATFORM_SDL_SOURCES PB_PLATFORM_WEB_SOURCES)
