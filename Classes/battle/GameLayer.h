#pragma once

#include "menus/LayerBase.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/Layer.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Battle globals that outlive one battle.
extern bool shieldTouch; // the board takes the player's touches
extern bool kaiguan;     // cleared tiles count for attack and defence

// The battle layer. It holds the puzzle board (the tile grid, its runs, the clearing turn and
// the player's touches) and the battle around it. A tile is a sprite whose tag is its type 1..6.
class GameLayer : public LayerBase {
  public:
    using Gem = platform::Sprite;
    using GemPtr = platform::RefPtr<platform::Sprite>;
    using GemList = std::vector<GemPtr>;

    // A cell of the board grid: column from the left, row from the bottom.
    struct Cell {
        int col = 0;
        int row = 0;
        bool operator==(const Cell&) const = default;
    };

    // Tags of the two board layers, the selection swing and the layer's timers.
    static constexpr int kBackdropTag = 1;
    static constexpr int kGemLayerTag = 2;
    static constexpr int kSwingTag = 99;
    // Row the refills drop in from (above every board the settings allow in practice).
    static constexpr int kRefillRow = 10;

    // A new battle layer, set up; null when set-up fails.
    static platform::RefPtr<GameLayer> create();
    // A new scene holding a new battle layer, which becomes the shared one.
    static platform::RefPtr<platform::Scene> scene();
    // The battle layer that exists, or null once it has been destroyed.
    static GameLayer* sharedGame();

    // Where tile types come from: a uniform 32-bit source (the platform's by default). Tests
    // and tools script it; an empty function restores the default.
    static void setTileSource(std::function<uint32_t()> source);

    const char* className() const override { return "GameLayer"; }
    virtual bool init();
    void registerWithTouchDispatcher() override;

    // --- board model and tiles ---
    // A new tile of random type at the position of slot (col, row); not yet added anywhere.
    GemPtr getRandomGem(int col, int row);
    void initLayer();
    // Builds a new board in the gem layer; runs in the random fill clear at once.
    void initSprite();
    void initGame();
    // Moves every tile that is not at its slot's position there, in stepTime; locks the board.
    void updateGemPositionsAfterSwap();
    void unlock();
    // Position of a slot's tile centre in battle-layer coordinates.
    platform::Vec2 slotPosition(int col, int row) const;
    // Slot index of a tile in `board`, or -1.
    int indexOfGem(const Gem* gem) const;
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    platform::ColorLayer* gemLayer() const { return m_gemLayer.get(); }
    platform::ColorLayer* boardBackdrop() const { return m_backdrop.get(); }

    // --- runs, moves and hints ---
    void findMatchesAboveGem(Gem* gem, int index);
    void findMatchesBelowGem(Gem* gem, int index);
    void findMatchesLeftGem(Gem* gem, int index);
    void findMatchesRightGem(Gem* gem, int index);
    // Records every run that ends at this tile.
    void findRunFromGem(Gem* gem, int index);
    // Appends the tiles not yet in `matched` to it and marks them (scale 1.01).
    void addRun(const GemList& list);
    // Fills `matched` with every run of the board, scanning from the highest slot down.
    void findAllRuns();
    bool isGemNearBy(Gem* gem) const;
    Cell getGridByPostion(platform::Vec2 point) const;
    // True when the board offers a move; without one the board is rebuilt and false returned.
    bool checkValidGem();
    // One move pattern: the tiles at p1 and p2 have the type of `gem` (may show a hint).
    bool checkValidGem2(Gem* gem, Cell p1, Cell p2);
    void onStarting();
    void SX_Bool();
    void nomoremove_time();
    // Takes the hint pictures off the battle layer and forgets them.
    void clearHints();

    // --- clearing, refilling and cascades ---
    // One step of a turn: clear the runs, or end the turn when there are none.
    void turnEnd();
    void processBatches();
    void processBatchesEnd();
    void clearAndFillBoard();

    // --- touches ---
    bool onTouchBegan(platform::Touch* touch) override;
    void onTouchMoved(platform::Touch* touch) override;
    void onTouchEnded(platform::Touch* touch) override;
    void onTouchCancelled(platform::Touch* touch) override;
    // The first tile of `board`, in slot order, whose bounding box holds the point; or null.
    Gem* getGemAtPosition(platform::Vec2 point) const;
    void setCurrentGem(Gem* gem);
    // Swaps the selected tile with its neighbour `gem` and runs the turn.
    void swapGem(Gem* gem);
    // The board's touch band in battle-layer coordinates (open interval).
    static bool inTouchBand(platform::Vec2 point) { return point.y > 10 && point.y < 330; }

    // --- what the board asks of the battle ---
    // Credits one cleared tile to attack (types 1, 2, 3, 6) or defence (4, 5).
    void playerNumerical(Gem* gem);
    // The helper-character rule for one cleared batch of this combo level.
    void replaceRole(int combo);
    // Shows the tutorial page `tutorialPage`, or closes the tutorial past the last page.
    void jiaocheng();

    // --- board state ---
    GemList board;                // the tile of every slot, in slot-index order
    GemList matched;              // tiles found in runs this turn, in discovery order
    GemList run;                  // work list of the run search
    std::vector<GemList> batches; // this step's matched tiles by type, ascending
    GemList hints;                // hint pictures on the battle layer
    GemPtr currentGem;            // the selected tile
    bool unlocked = false;
    bool hintShown = false;
    float stepTime = 0;
    float originX = 20;
    float originY = 30;
    platform::Vec2 touchStart;

    // --- battle state the board uses ---
    int roundTime = 0;
    int timeLeft = 0;
    int atk = 0, def = 0;
    int atkRate = 1, defRate = 1;
    bool tutorialOpen = false;
    int tutorialPage = 1;
    std::vector<int> replaceRoleCalls; // combo levels handed to replaceRole, oldest first

  protected:
    GameLayer();
    ~GameLayer() override;

  private:
    bool inMatched(const Gem* gem) const;

    platform::RefPtr<platform::ColorLayer> m_backdrop;
    platform::RefPtr<platform::ColorLayer> m_gemLayer;
    platform::RefPtr<platform::Sprite> m_noMoveSprite;
    std::vector<int> m_types; // scratch of the move check
    int m_columns = 0;
    int m_rows = 0;
    float m_cellWidth = 0;
    float m_cellHeight = 0;
};
