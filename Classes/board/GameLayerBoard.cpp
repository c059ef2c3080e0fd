// The board's model: its layers, its tiles and how a whole board is built.
#include "battle/GameLayer.h"

#include "platform/actions/MoveTo.h"
#include "platform/core/Director.h"
#include "platform/services/Random.h"
#include "startup/Constants.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace {
// Builds the board and sends its tiles to their slots. The board is filled row by row, so a tile's
// index is col + row * m_columns, and slotPosition turns the same pair into coordinates. initGame
// makes the layers first because initSprite needs them; initSprite can then run again on its own
// for a new board. Tile numbers come from the function given to setTileSource, or from Random when
// there is none.
std::function<uint32_t()>& tileSource() {
    static std::function<uint32_t()> source;
    return source;
}
} // namespace

void GameLayer::setTileSource(std::function<uint32_t()> source) {
    tileSource() = std::move(source);
}

platform::Vec2 GameLayer::slotPosition(int col, int row) const {
    return {originX + col * m_cellWidth, originY + row * m_cellHeight};
}

int GameLayer::indexOfGem(const Gem* gem) const {
    if (!gem) return -1;
    for (size_t i = 0; i < board.size(); ++i)
        if (board[i].get() == gem) return static_cast<int>(i);
    return -1;
}

GameLayer::GemPtr GameLayer::getRandomGem(int col, int row) {
    const uint32_t r = tileSource() ? tileSource()() : platform::Random::next32();
    // The remainder is 0 to 5, so types run from 1 to 6: an r of 13 leaves 1 and gives type 2.
    const int type = static_cast<int>(r % 6) + 1;
    char frame[32];
    std::snprintf(frame, sizeof frame, "puzzle%d.png", type);
    GemPtr gem = platform::Sprite::createWithSpriteFrameName(frame);
    // Without the sheet the tile is blank, but its type (the tag) still plays.
    if (!gem) gem = platform::Sprite::create();
    gem->setTag(type);
    gem->setPosition(slotPosition(col, row));
    return gem;
}

void GameLayer::initLayer() {
    const float width = platform::Director::getInstance().getWinSize().width;
    m_backdrop = platform::ColorLayer::create(platform::Color4B(255, 255, 255, 180), width, 340);
    m_backdrop->setPosition(0, 10);
    addChild(m_backdrop.get(), 0, kBackdropTag);

    m_gemLayer = platform::ColorLayer::create(platform::Color4B(255, 255, 255, 0), width, 330);
    // With this layer at the origin, a tile's position is also valid on the battle itself, where
    // checkValidGem2 adds its hints.
    m_gemLayer->setPosition(0, 0);
    addChild(m_gemLayer.get(), 0, kGemLayerTag);
}

void GameLayer::initSprite() {
    assert(m_gemLayer && "initSprite needs the board layers: call initGame (or initLayer) first");
    const Constants* constants = Constants::getInstance();
    m_columns = std::max(0, constants->cellsHorizontal);
    m_rows = m_columns;
    m_cellWidth = static_cast<float>(constants->cellWidth);
    m_cellHeight = m_cellWidth;

    originY = 30;
    originX = 20;
    stepTime = 0;

    // Steps still pending belong to the board being replaced; left running they would move,
    // clear or unlock tiles of the new one.
    for (const char* key :
         {"processBatchesEnd", "turnEnd", "updateGemPositionsAfterSwap", "unlock"})
        unschedule(key);

    board.clear();
    board.reserve(static_cast<size_t>(m_columns) * m_rows);
    for (int row = 0; row < m_rows; ++row) {
        for (int col = 0; col < m_columns; ++col) {
            GemPtr gem = getRandomGem(col, row);
            m_gemLayer->addChild(gem.get());
            board.push_back(gem);
        }
    }

    // Emptied so that no tile of the old board is left in these lists when turnEnd starts.
    matched.clear();
    run.clear();
    batches.clear();

    unlocked = true;
    m_filling = true;
    turnEnd();
}

void GameLayer::initGame() {
    initLayer();
    initSprite();
}

// The order in board decides where a tile belongs, and tiles elsewhere slide there. On a board 8
// wide, index 9 means column 1, row 1.
void GameLayer::updateGemPositionsAfterSwap() {
    unlocked = false;
    for (int i = 0; i < static_cast<int>(board.size()); ++i) {
        Gem* gem = board[i].get();
        const platform::Vec2 target = slotPosition(i % m_columns, i / m_columns);
        const platform::Vec2 at = gem->getPosition();
        if (at.x != target.x || at.y != target.y)
            gem->runAction(platform::MoveTo::create(stepTime, target));
    }
}

void GameLayer::unlock() {
    unlocked = true;
}

void GameLayer::onStarting() {
    // Dropping the pending call makes each start wait the full four seconds again.
    unschedule("SX_Bool");
    scheduleOnce(
        "SX_Bool", [this](float) { SX_Bool(); }, 4.0f);
}

void GameLayer::SX_Bool() {
    if (timeLeft < 4 || hintShown) return;
    // Has to be set before the check, because checkValidGem2 draws no hint sprites while it is
    // false.
    hintShown = true;
    checkValidGem();
}

void GameLayer::clearHints() {
    for (const GemPtr& hint : hints)
        hint->removeFromParent();
    hints.clear();
}
