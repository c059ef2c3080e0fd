// The player's touches on the board: selecting a tile and swapping it with a neighbour.
#include "battle/GameLayer.h"

#include "platform/actions/RepeatForever.h"
#include "platform/actions/RotateTo.h"
#include "platform/actions/Sequence.h"
#include "platform/core/Touch.h"

#include <utility>

namespace {
void stopSwing(GameLayer::Gem* gem) {
    gem->stopActionByTag(GameLayer::kSwingTag);
    gem->setRotation(0);
    gem->setScale(1);
}
} // namespace

bool GameLayer::onTouchBegan(platform::Touch* touch) {
    const platform::Vec2 point = convertToNodeSpace(touch->getLocation());
    touchStart = point;
    if (!shieldTouch) return true; // claimed, so that its end can still turn a tutorial page
    if (!unlocked) return false;

    if (inTouchBand(point)) {
        if (Gem* gem = getGemAtPosition(point)) {
            if (!currentGem)
                setCurrentGem(gem);
            else if (currentGem.get() != gem) {
                if (isGemNearBy(gem))
                    swapGem(gem);
                else
                    setCurrentGem(gem);
            }
        }
    }
    return true;
}

void GameLayer::onTouchMoved(platform::Touch* touch) {
    if (tutorialOpen || !shieldTouch || !unlocked) return;
    const platform::Vec2 point = convertToNodeSpace(touch->getLocation());
    if (!inTouchBand(point)) return;
    Gem* gem = getGemAtPosition(point);
    // A tile still falling, or one of a run being cleared (marked 1.01), cannot be slid onto.
    if (gem && isGemNearBy(gem) && !inMatched(gem) && gem->numberOfRunningActions() == 0 &&
        gem->getScaleX() == 1.0f && gem->getScaleY() == 1.0f)
        swapGem(gem);
}

void GameLayer::onTouchEnded(platform::Touch* touch) {
    if (!tutorialOpen) return;
    const platform::Vec2 point = convertToNodeSpace(touch->getLocation());
    if (static_cast<int>(point.x - touchStart.x) > 0) {
        if (tutorialPage > 1) --tutorialPage;
    } else {
        ++tutorialPage;
    }
    jiaocheng();
}

void GameLayer::onTouchCancelled(platform::Touch*) {}

GameLayer::Gem* GameLayer::getGemAtPosition(platform::Vec2 point) const {
    for (const GemPtr& gem : board)
        if (gem->getBoundingBox().containsPoint(point)) return gem.get();
    return nullptr;
}

void GameLayer::setCurrentGem(Gem* gem) {
    if (currentGem) stopSwing(currentGem.get());
    currentGem = gem;
    gem->setRotation(15);
    auto swing = platform::RepeatForever::create(platform::Sequence::create(
        {platform::RotateTo::create(0.3, -15), platform::RotateTo::create(0.3, 15)}));
    swing->setTag(kSwingTag);
    gem->runAction(swing);
}

void GameLayer::swapGem(Gem* gem) {
    unlocked = false;
    const int a = indexOfGem(gem);
    const int b = indexOfGem(currentGem.get());
    if (a < 0 || b < 0) {
        unlocked = true;
        return;
    }
    GemPtr selected = currentGem;
    GemPtr other(gem);
    board[a] = selected;
    board[b] = other;

    updateGemPositionsAfterSwap();
    turnEnd();

    // The move check at the end of turnEnd may have found no move on the swapped board and
    // built a new one; the old pair must not be written into that.
    const bool boardKept = board[a] == selected && board[b] == other;
    if (matched.empty() && boardKept) {
        unlocked = false;
        board[b] = selected;
        board[a] = other;
        unschedule("updateGemPositionsAfterSwap");
        scheduleOnce(
            "updateGemPositionsAfterSwap", [this](float) { updateGemPositionsAfterSwap(); },
            stepTime);
        scheduleOnce(
            "unlock", [this](float) { unlock(); }, 2 * stepTime);
    }

    stopSwing(selected.get());
    currentGem.reset();

    hintShown = false;
    clearHints();

    unschedule("SX_Bool");
    scheduleOnce(
        "SX_Bool", [this](float) { SX_Bool(); }, 3.0f);
}
