#pragma once

#include "menus/LayerBase.h"
#include "results/BattleScene.h"

#include "platform/actions/Action.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Layer.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Battle globals that outlive one battle (they keep their values from one battle to the next).
extern bool shieldTouch;   // the board takes the player's touches
extern bool returnTouch;   // the pause overlay may be opened
extern bool kaiguan;       // cleared tiles count for attack and defence
extern bool bool_1;        // helpers may be called (from the first round's start)
extern bool bool_eye;      // false while the eye helper is active
extern bool bool_girl;     // false while the girl helper is active
extern bool bool_gorilla;  // false while the gorilla helper is active
extern bool clock_10_bool; // the red clock is to be shown at the next tick
extern float time_help;    // elapsed time of the active helper (single precision on purpose)
extern int AD;             // attack plus defence left when the enemy fell

// The battle layer. It holds the puzzle board (the tile grid, its runs, the clearing turn and
// the player's touches) and the battle around it: rounds on a clock, the exchange of attack and
// defence with the enemy, the helper characters, pause, quit and tutorial, and the hand-over to
// the result overlay. A tile is a sprite whose tag is its type 1..6.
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
    // Tags of the battle screen.
    static constexpr int kRedClockTag = 10;
    static constexpr int kTutorialTagBase = 300; // + page 1..6
    // The digit displays hold three digits; larger values show as this.
    static constexpr int kDisplayMax = 999;

    // Battles won; loaded from the save store by the main menu, gates helpers and rewards.
    static int winNum;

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
    // The set-up: builds the screen and starts the first ready phase.
    virtual bool init();
    // Starts the battle's record: its ticks count from here.
    void onEnter() override;
    // A battle that leaves without a result still ends its record.
    void onExit() override;
    void registerWithTouchDispatcher() override;
    // The battle's alert answer: button 0 ends the program. The battle opens no alert that
    // answers here (the board's message box has no handler).
    void alertAnswered(int index, const std::string& text);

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
    // The "not match" box of a board without moves, on the battle's own screen.
    void showNoMoveBox();
    // The boxes of boards built before the battle was on screen (its first board).
    void showPendingNoMoveBoxes();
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

    // --- battle flow ---
    // Places the enemy of the saved LastEnemyID (none for an id outside 1..3).
    void random_enemy();
    // Ends the ready phase and starts the round's clock.
    void gameTimer_ready(float dt = 0);
    // The round's clock, every second.
    void gameTimer(float dt = 0);
    void gameTimer_win(float dt = 0);
    void gameTimer_lost(float dt = 0);
    // Redraws the two clock digits for timeLeft.
    void refreshClock();
    // Plays the result sound, freezes the battle and shows the builder's overlay at z 100.
    void win();
    void lost();
    // The result overlay's next-case and retry buttons.
    void onBtnClick_win(platform::Ref* sender);
    void onBtnClick_lost(platform::Ref* sender);

    // --- attack, defence and the exchange ---
    // Credits one cleared tile to attack (types 1, 2, 3, 6) or defence (4, 5).
    void playerNumerical(Gem* gem);
    // Both digit displays back to 000.
    void refreshATKDEF();
    // Both digit displays showing atk and def as they are.
    void showATKDEF();
    // Gives the present enemy its attack and defence for this exchange.
    void rollEnemy();
    // One tick of the exchange, every 0.1 s.
    void gameTimer_hp(float dt = 0);
    // Draws atk and def on the fight overlay.
    void showAction();
    // Enemy id 1..3 of the enemy on screen, or 0.
    int enemyId() const;
    // Hit points of the present enemy (0 when there is none).
    int enemyHp() const;

    // --- helper characters ---
    // The helper-character rule for one cleared batch of this combo level.
    void replaceRole(int combo);
    // Retires the figures on stage (z -99, remembered for removal).
    void determineRole();
    // Builds the helper panel showing these multipliers.
    void ATK_DEF_help(int atkRate, int defRate);
    // The active helper's timer, every 0.083 s.
    void replaceRole_Timer(float dt = 0);
    // A new player figure at its place, with its entrance.
    void placePlayerFigure();
    void get_isirAnimate(platform::Sprite* figure);
    void get_eyeAnimate();
    void get_girlAnimate();
    void get_gorillaAnimate();
    void gameTimer_isir(float dt = 0);
    void gameTimer_eye(float dt = 0);
    void gameTimer_girl(float dt = 0);
    void gameTimer_gorilla(float dt = 0);

    // --- screen, overlays, pause, quit and tutorial ---
    void onBtnClick(platform::Ref* sender) override;
    // The back key.
    void onBtnClick2(platform::Ref* sender);
    // Opens the pause overlay when the battle may be paused (returnTouch); else nothing.
    void showPause();
    void showQuit();
    // Shows the tutorial page `tutorialPage`, or closes the tutorial past the last page.
    void jiaocheng();
    void showReady(int round);
    void showFight();
    void get_fightingAnimate();
    void get_pkAnimate();
    void get_pkRoleAnimate();
    void get_deathAnimate();
    void get_enemyAnimate(int id);
    // Shows value (0..999) on three digit sprites of the frames pattern ("atk_text_%d.png").
    void showDigits(std::vector<platform::RefPtr<platform::Sprite>>& digits, int value,
                    const char* pattern, float x0, float dx, float y, int z, platform::Node* parent,
                    float scale = 1.0f);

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

    // --- battle state ---
    int roundTime = 0;
    int timeLeft = 0;
    int round = 1;
    int atk = 0, def = 0;
    int atkRate = 1, defRate = 1;
    int enemyAtk = 0, enemyDef = 0;
    int playerHp = 0;
    int enemyHp1 = 0, enemyHp2 = 0, enemyHp3 = 0;
    bool firstRound = true;
    bool tutorialOpen = false;
    int tutorialPage = 1;
    std::vector<int> replaceRoleCalls; // combo levels handed to replaceRole, oldest first

    // --- what is on screen (null while absent) ---
    platform::RefPtr<platform::Sprite> enemySprite1, enemySprite2, enemySprite3;
    platform::RefPtr<platform::Sprite> background, helpBackground;
    platform::RefPtr<platform::ProgressBar> playerBar, enemyBar;
    std::vector<platform::RefPtr<platform::Sprite>> atkDigits, defDigits, clockDigits;
    std::vector<platform::RefPtr<platform::Sprite>> roundLights;
    platform::RefPtr<platform::MenuItemSprite> pauseButton;
    platform::RefPtr<platform::Menu> pauseButtonMenu;
    platform::RefPtr<platform::GradientLayer> readyLayer, fightLayer, pauseLayer, quitLayer;
    platform::RefPtr<platform::Menu> pauseMenu, quitMenu;
    platform::RefPtr<platform::MenuItemSprite> backButton, instructionButton, resumeButton;
    platform::RefPtr<platform::MenuItemSprite> crossButton, tickButton;
    platform::RefPtr<platform::Sprite> fightEffect;
    platform::RefPtr<platform::Action> fightAction, playerAttack, enemyAttack;
    platform::RefPtr<platform::Sprite> tutorialImage;
    std::vector<platform::RefPtr<platform::Sprite>> fightDigits;
    platform::RefPtr<platform::Sprite> isir, eye, girl, gorilla; // figures
    std::vector<platform::RefPtr<platform::Sprite>> retiredFigures;
    platform::RefPtr<platform::Layer> helpPanel;
    platform::RefPtr<platform::ProgressBar> helpBar;
    // The builder of the result overlays, owned for the whole battle.
    platform::RefPtr<BattleScene> resultBuilder;

  protected:
    GameLayer();
    ~GameLayer() override;

  private:
    bool inMatched(const Gem* gem) const;
    void buildStaticLayout();
    void endOfExchange();
    void callHelper(bool& flag, int newAtkRate, int newDefRate,
                    platform::RefPtr<platform::Sprite>& figure, const char* firstFrame,
                    void (GameLayer::*entrance)());
    void leaveEarly();
    // An entrance of four frames, then the idle loop after 0.8 s (by the named timer).
    void runEntrance(platform::Sprite* figure, const char* const frames[4], const char* idleTimer,
                     bool sound);
    void runIdle(platform::Sprite* figure, const char* const frames[2], const char* idleTimer);
    void makeResultBuilder();
    platform::RefPtr<platform::Node> buildResult(bool won, int enemy);
    bool m_resultDecided = false; // a fall was decided this battle; no second result
    bool m_filling = false;       // the turn that clears a new board's own runs is going on
    bool m_fillUncounted = false; // ... and it is the board built after an exchange
    // What the pause stopped, so that resume gives back exactly that.
    bool m_pausedClock = false;
    bool m_pausedButton = false;
    bool m_pausedShield = false;

    platform::RefPtr<platform::ColorLayer> m_backdrop;
    platform::RefPtr<platform::ColorLayer> m_gemLayer;
    platform::RefPtr<platform::Sprite> m_noMoveSprite;
    int m_noMoveBoxesPending = 0; // boxes of the first boards, shown once the layer enters
    std::vector<int> m_types;     // scratch of the move check
    int m_columns = 0;
    int m_rows = 0;
    float m_cellWidth = 0;
    float m_cellHeight = 0;
};
