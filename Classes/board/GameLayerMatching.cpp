// Runs on the board, neighbours, and whether the board still offers a move.
#include "battle/GameLayer.h"

#include "platform/services/Alerts.h"
#include "platform/services/Log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {
// Two tiles of a tile's type, relative to it, that one swap turns into a line of three.
// The order is the order the check tries them in, so it decides which hint is shown.
struct MovePattern {
    int a, b, c, d;
};
constexpr MovePattern kMovePatterns[24] = {
    {1, 0, 2, -1},   {1, 0, 2, 1},    {1, 0, 3, 0},   {1, 0, -1, -1},  {1, 0, -1, 1},
    {1, 0, -2, 0},   {2, 0, 1, -1},   {2, 0, 1, 1},   {-1, 0, -2, -1}, {-1, 0, -2, 1},
    {-2, 0, -1, -1}, {-2, 0, -1, 1},  {0, 1, 1, 2},   {0, 1, -1, 2},   {0, 1, 0, 3},
    {0, 1, 1, -1},   {0, 1, -1, -1},  {0, 1, 0, -2},  {0, 2, -1, 1},   {0, 2, 1, 1},
    {0, -1, 1, -2},  {0, -1, -1, -2}, {0, -2, 1, -1}, {0, -2, -1, -1},
};
const char* const kNoMovePicture = "20131007_graphic/05_pause/nomoremove_cn.png";
} // namespace

bool GameLayer::inMatched(const Gem* gem) const {
    for (const GemPtr& m : matched)
        if (m.get() == gem) return true;
    return false;
}

void GameLayer::findMatchesAboveGem(Gem* gem, int index) {
    // "Above" walks towards row 0, which is lower on the screen.
    while (true) {
        run.push_back(gem);
        if (index / m_columns == 0) return;
        index -= m_columns;
        Gem* next = board[index].get();
        if (next->getTag() != gem->getTag()) return;
        gem = next;
    }
}

void GameLayer::findMatchesBelowGem(Gem* gem, int index) {
    while (true) {
        run.push_back(gem);
        if (index / m_columns == m_rows - 1) return;
        index += m_columns;
        Gem* next = board[index].get();
        if (next->getTag() != gem->getTag()) return;
        gem = next;
    }
}

void GameLayer::findMatchesLeftGem(Gem* gem, int index) {
    while (true) {
        run.push_back(gem);
        if (index % m_columns == 0) return;
        index -= 1;
        Gem* next = board[index].get();
        if (next->getTag() != gem->getTag()) return;
        gem = next;
    }
}

void GameLayer::findMatchesRightGem(Gem* gem, int index) {
    while (true) {
        run.push_back(gem);
        if (index % m_columns == m_columns - 1) return;
        index += 1;
        Gem* next = board[index].get();
        if (next->getTag() != gem->getTag()) return;
        gem = next;
    }
}

void GameLayer::findRunFromGem(Gem* gem, int index) {
    run.clear();
    findMatchesAboveGem(gem, index);
    if (run.size() > 2) addRun(run);
    run.clear();
    findMatchesBelowGem(gem, index);
    if (run.size() > 2) addRun(run);
    run.clear();
    findMatchesLeftGem(gem, index);
    if (run.size() > 2) addRun(run);
    run.clear();
    findMatchesRightGem(gem, index);
    if (run.size() > 2) addRun(run);
}

void GameLayer::addRun(const GemList& list) {
    for (const GemPtr& gem : list) {
        if (inMatched(gem.get())) continue;
        matched.push_back(gem);
        gem->setScale(1.01f);
    }
}

void GameLayer::findAllRuns() {
    matched.clear();
    // From the highest slot down: a horizontal run is recorded from its rightmost tile and a
    // vertical one from its highest, which the five-in-a-line combo rule relies on.
    for (int n = static_cast<int>(board.size()) - 1; n >= 0; --n)
        findRunFromGem(board[n].get(), n);
}

GameLayer::Cell GameLayer::getGridByPostion(platform::Vec2 point) const {
    return {static_cast<int>(std::floor((point.x - originX) / m_cellWidth)),
            static_cast<int>(std::floor((point.y - originY) / m_cellHeight))};
}

bool GameLayer::isGemNearBy(Gem* gem) const {
    if (!currentGem || !gem) return false;
    const Cell a = getGridByPostion(currentGem->getPosition());
    const Cell b = getGridByPostion(gem->getPosition());
    return (a.col == b.col && std::abs(a.row - b.row) == 1) ||
           (a.row == b.row && std::abs(a.col - b.col) == 1);
}

bool GameLayer::checkValidGem2(Gem* gem, Cell p1, Cell p2) {
    auto onBoard = [this](Cell p) {
        return p.col >= 0 && p.col < m_columns && p.row >= 0 && p.row < m_rows;
    };
    if (!onBoard(p1) || !onBoard(p2)) return false;
    Gem* t1 = board[p1.col + p1.row * m_columns].get();
    Gem* t2 = board[p2.col + p2.row * m_columns].get();
    const int type = gem->getTag();
    if (t1->getTag() != type || t2->getTag() != type) return false;

    if (hintShown && timeLeft > 3) {
        for (Gem* shown : {gem, t1, t2}) {
            char frame[32];
            std::snprintf(frame, sizeof frame, "puzzle%d_hints.png", shown->getTag());
            GemPtr hint = platform::Sprite::createWithSpriteFrameName(frame);
            if (!hint) continue;
            hint->setPosition(shown->getPosition());
            addChild(hint.get(), 0);
            hints.push_back(hint);
        }
    }
    return true;
}

bool GameLayer::checkValidGem() {
    // The types are read once into a flat array and the patterns are tried in groups that share
    // their first tile, so a board is checked in a few nanoseconds a cell. The first pattern
    // that fits, in table order, is still the one handed to checkValidGem2 for its hint.
    const int cells = m_columns * m_rows;
    m_types.resize(static_cast<size_t>(cells));
    for (int n = 0; n < cells; ++n)
        m_types[n] = board[n]->getTag();
    const int* types = m_types.data();
    auto typeAt = [&](int col, int row) {
        return col < 0 || col >= m_columns || row < 0 || row >= m_rows
                   ? -1
                   : types[col + row * m_columns];
    };
    for (int i = 0; i < m_rows; ++i) {
        for (int j = 0; j < m_columns; ++j) {
            const int type = types[j + i * m_columns];
            for (size_t k = 0; k < std::size(kMovePatterns);) {
                const MovePattern& first = kMovePatterns[k];
                const bool firstFits = typeAt(j + first.a, i + first.b) == type;
                for (; k < std::size(kMovePatterns) && kMovePatterns[k].a == first.a &&
                       kMovePatterns[k].b == first.b;
                     ++k) {
                    const MovePattern& p = kMovePatterns[k];
                    if (firstFits && typeAt(j + p.c, i + p.d) == type)
                        return checkValidGem2(board[j + i * m_columns].get(), {j + p.a, i + p.b},
                                              {j + p.c, i + p.d});
                }
            }
        }
    }

    // No pattern fits on a board this narrow, so a new one would have no move either and the
    // rebuild would never end.
    if (m_columns < 3) {
        platform::log(platform::LogLevel::Warning, "board of %d columns can offer no move",
                      m_columns);
        return false;
    }

    showNoMoveBox();
    m_gemLayer->removeAllChildren();

    if (m_noMoveSprite) m_noMoveSprite->removeFromParent();
    m_noMoveSprite = platform::Sprite::create(kNoMovePicture);
    if (m_noMoveSprite) {
        m_noMoveSprite->setPosition(160, 240);
        addChild(m_noMoveSprite.get(), 0);
    }
    unschedule("nomoremove_time");
    scheduleOnce(
        "nomoremove_time", [this](float) { nomoremove_time(); }, 1.0f);

    initSprite();
    return false;
}

void GameLayer::showNoMoveBox() {
    // The box belongs to the running screen. The first board is built while the layer is
    // still being made, before its scene runs: a box opened then would belong to the screen
    // being left and close with it, so it waits until the layer enters its scene.
    if (!isRunning()) {
        ++m_noMoveBoxesPending;
        return;
    }
    // A message box has no answer handler, so its button can never reach the battle's own
    // alert handler (which ends the program on its first button).
    platform::Alerts::getInstance().messageBox("not match", "");
}

void GameLayer::showPendingNoMoveBoxes() {
    // One box a rebuilt board, as later in the battle.
    for (; m_noMoveBoxesPending > 0; --m_noMoveBoxesPending)
        showNoMoveBox();
}

void GameLayer::nomoremove_time() {
    if (m_noMoveSprite) {
        m_noMoveSprite->removeFromParent();
        m_noMoveSprite.reset();
    }
}
