// A turn: clear the runs type by type, let the tiles fall, refill from above, look again.
#include "battle/GameLayer.h"

#include "platform/actions/ScaleTo.h"
#include "platform/actions/Sequence.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {
const char* const kClearSound = "20131007_graphic/08_game_battle/sfx_4_game-play_puzzle.mp3";
} // namespace

void GameLayer::turnEnd() {
    findAllRuns();
    if (matched.empty()) {
        stepTime = 0.2f;
        m_filling = false;
        // A board without a move is replaced here; when the new one still clears its runs,
        // its fill goes on after this returns and keeps the old one's standing.
        checkValidGem();
        if (!m_filling) m_fillUncounted = false;
        unlock();
        return;
    }

    // Until this turn is over the board is busy even where no tile moves yet (a fresh board
    // clears its runs over the next frames), so no touch may start a swap on it.
    unlocked = false;

    batches.clear();
    for (int type = 1; type <= 6; ++type) {
        GemList batch;
        for (const GemPtr& gem : matched)
            if (gem->getTag() == type) batch.push_back(gem);
        if (!batch.empty()) batches.push_back(std::move(batch));
    }
    processBatches();
}

void GameLayer::processBatches() {
    platform::SpriteFrameCache& frames = platform::SpriteFrameCache::getInstance();
    while (!batches.empty()) {
        // Consumed from the end: the highest type clears first.
        const GemList batch = batches.back();
        const int first = indexOfGem(batch.front().get());

        int combo = static_cast<int>(batch.size());
        // A batch of exactly five scores as a straight line (6) when its distances from the
        // first tile look like one; see the width note in the tests.
        int notMultipleOf8 = 0, distanceSum = 0, remainderSum = 0;
        for (size_t k = 0; k < batch.size(); ++k) {
            Gem* gem = batch[k].get();
            const int imageLevel = std::min(combo, 5);
            if (k >= 1) {
                const int e = std::abs(first - indexOfGem(gem));
                if (combo == 5) {
                    if (e % 8 != 0) ++notMultipleOf8;
                    distanceSum += e;
                    remainderSum += e % 8;
                    if (k == 4 && ((notMultipleOf8 == 4 && distanceSum <= 10) || remainderSum == 0))
                        combo = 6;
                } else if (combo > 5) {
                    combo = 6;
                }
            }

            char name[40];
            std::snprintf(name, sizeof name, "puzzle%d_%dcombo.png", gem->getTag(), imageLevel);
            if (platform::SpriteFrame* frame = frames.getSpriteFrameByName(name))
                gem->setDisplayFrame(frame);
            gem->runAction(platform::Sequence::create({platform::ScaleTo::create(stepTime, 1.2f),
                                                       platform::ScaleTo::create(stepTime, 0.0f)}));
            playerNumerical(gem);
        }

        platform::Audio::getInstance().playEffect(kClearSound);
        platform::log("type : %d,combo :%d", batch.back()->getTag(), combo);
        replaceRole(combo);

        batches.pop_back();
        if (batches.empty()) {
            unschedule("processBatchesEnd");
            scheduleOnce(
                "processBatchesEnd", [this](float) { processBatchesEnd(); }, stepTime);
        }
    }
}

void GameLayer::processBatchesEnd() {
    clearAndFillBoard();
    scheduleOnce(
        "turnEnd", [this](float) { turnEnd(); }, 2 * stepTime);
}

void GameLayer::clearAndFillBoard() {
    // Sets keep the fall linear in the cells on big boards with many runs.
    std::unordered_set<const Gem*> cleared;
    for (const GemPtr& gem : matched)
        cleared.insert(gem.get());
    std::unordered_set<const Gem*> moved;
    for (int j = 0; j < m_columns; ++j) {
        for (int k = 0; k < m_rows; ++k) {
            for (int l = k; l < m_rows; ++l) {
                GemPtr& candidate = board[j + l * m_columns];
                if (cleared.count(candidate.get()) || moved.count(candidate.get())) continue;
                moved.insert(candidate.get());
                std::swap(board[j + k * m_columns], candidate);
                break;
            }
        }
    }

    for (const GemPtr& gone : matched) {
        const int a = indexOfGem(gone.get());
        if (a < 0) continue; // already replaced (a board rebuilt meanwhile)
        GemPtr fresh = getRandomGem(a % m_columns, kRefillRow);
        m_gemLayer->addChild(fresh.get());
        board[a] = fresh;
        gone->removeFromParent();
    }

    updateGemPositionsAfterSwap();
}
