# The game's sources, named one by one, for every build target (Classes/CMakeLists.txt for the
# desktop, web/CMakeLists.txt for the browser). The game builds against the platform's headers
# only, so every file here is the same on every backend; a new one that is not named here stops
# the configure (pb_check_source_lists, platform/sources.cmake).
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/../platform/sources.cmake)
set(_pb_game ${CMAKE_CURRENT_LIST_DIR})

set(PB_GAME_SOURCES
    ${_pb_game}/battle/BattleRecord.cpp
    ${_pb_game}/battle/BattleRecorder.cpp
    ${_pb_game}/battle/BattleReplay.cpp
    ${_pb_game}/battle/GameLayer.cpp
    ${_pb_game}/battle/GameLayerArt.cpp
    ${_pb_game}/battle/GameLayerExchange.cpp
    ${_pb_game}/battle/GameLayerFlow.cpp
    ${_pb_game}/battle/GameLayerHelpers.cpp
    ${_pb_game}/battle/GameLayerScreen.cpp
    ${_pb_game}/board/GameLayerBoard.cpp
    ${_pb_game}/board/GameLayerMatching.cpp
    ${_pb_game}/board/GameLayerTouch.cpp
    ${_pb_game}/board/GameLayerTurn.cpp
    ${_pb_game}/briefing/BossInfoScene.cpp
    ${_pb_game}/gallery/CollectionEntry.cpp
    ${_pb_game}/gallery/CollectionGalleryScene.cpp
    ${_pb_game}/menus/ImageButton.cpp
    ${_pb_game}/menus/LayerBase.cpp
    ${_pb_game}/menus/ListItem.cpp
    ${_pb_game}/menus/ListMenu.cpp
    ${_pb_game}/menus/MainMenuScene.cpp
    ${_pb_game}/menus/SceneBase.cpp
    ${_pb_game}/menus/SettingScene.cpp
    ${_pb_game}/menus/introScene.cpp
    ${_pb_game}/online/Digest.cpp
    ${_pb_game}/online/GameServerRequest.cpp
    ${_pb_game}/online/LoginFlow.cpp
    ${_pb_game}/online/RankingScene.cpp
    ${_pb_game}/results/BattleScene.cpp
    ${_pb_game}/results/PendingBest.cpp
    ${_pb_game}/startup/AppDelegate.cpp
    ${_pb_game}/startup/BuildSettings.cpp
    ${_pb_game}/startup/Constants.cpp
    ${_pb_game}/startup/DataDict.cpp
    ${_pb_game}/startup/DataManager.cpp
    ${_pb_game}/startup/LocalisedNames.cpp
    ${_pb_game}/startup/PlaceholderScene.cpp
    ${_pb_game}/startup/ScreenWiring.cpp
    ${_pb_game}/startup/Screens.cpp
    ${_pb_game}/startup/Utils.cpp)

pb_check_source_lists(${_pb_game} PB_GAME_SOURCES)
