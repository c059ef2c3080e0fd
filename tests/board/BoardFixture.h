#pragma once

// A battle layer on the headless platform with a board laid out from a text picture, and the
// refill types scripted. Reusable by any test that needs a known board:
//
//     start(BoardPicture("1 2 3 4 ...\n ..."), "2 2 5");   // rows top-down, refills in order
//
// Picture cells: '1'..'6' a tile of that type; '.' a filler tile. Fillers follow the pattern
// (col + row) mod 3 + 4, which holds no run and no move by itself, so only the digits of a
// picture make runs and moves.

#include "BoardSheet.h"
#include "battle/GameLayer.h"
#include "startup/Constants.h"

#include "platform/core/ContentScale.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Alerts.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

class ConstantsTestAccess {
  public:
    static void setBoard(int cells, int cellWidth) {
        Constants* c = Constants::getInstance();
        c->cellsHorizontal = c->cellsVertical = cells;
        c->cellWidth = c->cellHeight = cellWidth;
    }
    static void setTime(int seconds) { Constants::getInstance()->time = seconds; }
};

namespace boardtest {

// A square board as text, rows top-down, one character a cell (blanks between cells are
// optional), rows separated by newlines or '/'.
class BoardPicture {
  public:
    BoardPicture(const std::string& text) { // NOLINT: implicit from a string literal on purpose
        std::string line;
        std::vector<std::vector<char>> lines;
        auto flush = [&] {
            std::vector<char> row;
            for (char c : line) {
                if (c == ' ' || c == '\t' || c == '\r') continue;
                if (c != '.' && (c < '1' || c > '6'))
                    throw std::invalid_argument(std::string("bad board cell '") + c + "'");
                row.push_back(c);
            }
            if (!row.empty()) lines.push_back(row);
            line.clear();
        };
        for (char ch : text) {
            if (ch == '\n' || ch == '/')
                flush();
            else
                line += ch;
        }
        flush();
        size = static_cast<int>(lines.size());
        for (const auto& row : lines)
            if (static_cast<int>(row.size()) != size)
                throw std::invalid_argument("board picture is not square");
        // Picture lines run top-down; slots run bottom-up.
        for (int row = 0; row < size; ++row)
            for (int col = 0; col < size; ++col) {
                const char c = lines[size - 1 - row][col];
                types.push_back(c == '.' ? filler(col, row) : c - '0');
            }
    }
    static int filler(int col, int row) { return (col + row) % 3 + 4; }
    // A picture of fillers only: no run, no move.
    static BoardPicture fillers(int size) {
        std::string text;
        for (int r = 0; r < size; ++r)
            text += std::string(static_cast<size_t>(size), '.') + "\n";
        return BoardPicture(text);
    }
    // A picture of fillers only, but for one move in its bottom row (needs size >= 4).
    static BoardPicture quietWithMove(int size) {
        std::string text;
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                const int row = size - 1 - r;
                int t = filler(c, row);
                if (row == 0 && c == 1) t = filler(0, 0); // with slots 0 and 3: pattern 3
                text += std::to_string(t) + " ";
            }
            text += "\n";
        }
        return BoardPicture(text);
    }

    int size = 0;
    std::vector<int> types; // in slot-index order
};

// Parses "2 2 5" into types.
inline std::vector<int> typesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> out;
    int t;
    while (in >> t)
        out.push_back(t);
    return out;
}

constexpr double kFrame = 1.0 / 60.0;

class BoardTest : public ::testing::Test {
  public: // the helpers are used from lambdas in case tables too
    void SetUp() override {
        platform::Director::getInstance().reset();
        platform::setContentScaleFactor(2);
        platform::SpriteFrameCache::getInstance().removeAllSpriteFrames();
        platform::TextureCache::getInstance().removeAllTextures();
        platform::Alerts::getInstance().clear();
        platform::AssetMisses::clear();
        platform::LogCapture::setCapturing(true);
        (void)platform::LogCapture::take();
        (void)platform::Audio::getInstance().takePlayedEffects();
        shieldTouch = true;
        kaiguan = true;
        GameLayer::setTileSource([this] { return nextType(); });
    }

    void TearDown() override {
        platform::Director::getInstance().reset();
        GameLayer::setTileSource(nullptr);
        platform::Alerts::getInstance().clear();
        platform::LogCapture::setCapturing(false);
        kaiguan = false;
        shieldTouch = true;
    }

    // Builds the battle layer (on a quiet board), runs its scene, then lays the picture out
    // and queues the refills. The board is settled: unlocked, stepTime 0.2, nothing pending
    // but the first hint timer.
    void start(const BoardPicture& picture, const std::string& refills = "", int framePixels = 70,
               int cellWidth = 35) {
        // Cases in one test may use sheets of different sizes under the same names.
        platform::SpriteFrameCache::getInstance().removeAllSpriteFrames();
        platform::TextureCache::getInstance().removeAllTextures();
        sheet = std::make_unique<BoardSheet>(framePixels);
        platform::FileUtils::getInstance().setResourceRoot(sheet->root);
        ConstantsTestAccess::setBoard(picture.size, cellWidth);
        ConstantsTestAccess::setTime(60);
        queue(BoardPicture::quietWithMove(picture.size).types);
        platform::Director::getInstance().runWithScene(GameLayer::scene());
        layer = GameLayer::sharedGame();
        ASSERT_NE(layer, nullptr);
        // The board as in a running round, with the battle's clock held: no ready phase
        // ends and no round runs out under a board test.
        layer->unschedule("gameTimer_ready");
        shieldTouch = true;
        kaiguan = true;
        layOut(picture);
        queue(typesOf(refills));
        takeLog();
        takeSounds();
        platform::Alerts::getInstance().clear();
        layer->replaceRoleCalls.clear();
        layer->atk = layer->def = 0;
    }

    // Replaces every tile of the board by the picture's, without running a turn.
    void layOut(const BoardPicture& picture) {
        ASSERT_EQ(picture.size, layer->columns());
        std::deque<int> saved;
        saved.swap(m_types);
        queue(picture.types);
        for (auto& gem : layer->board)
            gem->removeFromParent();
        for (int i = 0; i < static_cast<int>(layer->board.size()); ++i) {
            layer->board[i] = layer->getRandomGem(i % picture.size, i / picture.size);
            layer->gemLayer()->addChild(layer->board[i].get());
        }
        m_types.swap(saved);
        layer->matched.clear();
        layer->run.clear();
        layer->batches.clear();
        layer->currentGem.reset();
        layer->clearHints();
        layer->hintShown = false;
        layer->stepTime = 0.2f;
        layer->unlocked = true;
    }

    void queue(const std::vector<int>& types) {
        for (int t : types)
            m_types.push_back(t);
    }
    size_t scriptedLeft() const { return m_types.size(); }

    // Runs frames of virtual time.
    void advance(double seconds) {
        const int frames = static_cast<int>(seconds / kFrame + 0.5);
        for (int i = 0; i < frames; ++i)
            platform::Director::getInstance().mainLoop(kFrame);
    }

    // Types of the board in picture form (rows top-down), for comparisons.
    std::string picture() const {
        std::string out;
        const int n = layer->columns();
        for (int r = n - 1; r >= 0; --r) {
            for (int c = 0; c < n; ++c) {
                out += std::to_string(layer->board[c + r * n]->getTag());
                if (c + 1 < n) out += ' ';
            }
            out += '\n';
        }
        return out;
    }

    GameLayer::Gem* at(int col, int row) const {
        return layer->board[col + row * layer->columns()].get();
    }
    // Centre of a slot in window coordinates (the layer sits at the window's origin here).
    platform::Vec2 point(int col, int row) const {
        return layer->convertToWorldSpace(layer->slotPosition(col, row));
    }
    static std::vector<int> slotsOf(GameLayer* layer, const GameLayer::GemList& list) {
        std::vector<int> out;
        for (const auto& gem : list)
            out.push_back(layer->indexOfGem(gem.get()));
        return out;
    }

    platform::TouchDispatcher& touches() {
        return platform::Director::getInstance().getTouchDispatcher();
    }
    void tap(platform::Vec2 p) {
        touches().touchBegan(1, p);
        touches().touchEnded(1, p);
    }

    std::vector<std::string> takeLog() { return platform::LogCapture::take(); }
    std::vector<std::string> takeSounds() {
        return platform::Audio::getInstance().takePlayedEffects();
    }
    // Log lines of cleared batches only.
    std::vector<std::string> comboLines() {
        std::vector<std::string> out;
        for (auto& line : takeLog())
            if (line.rfind("type : ", 0) == 0) out.push_back(line);
        return out;
    }

    std::unique_ptr<BoardSheet> sheet;
    GameLayer* layer = nullptr;

  private:
    // Scripted types first; afterwards 1, 2, 3, 1, ... (refills nobody scripted).
    uint32_t nextType() {
        if (!m_types.empty()) {
            const int t = m_types.front();
            m_types.pop_front();
            return static_cast<uint32_t>(t - 1);
        }
        return static_cast<uint32_t>(m_unscripted++ % 3);
    }
    std::deque<int> m_types;
    uint32_t m_unscripted = 0;
};

} // namespace boardtest
