/*
 * Feeds made-up touches and keys to the dispatchers and compares the calls that come out. The
 * touch tests build a dispatcher of their own, and most of them check the order of calls as one
 * logged string. The menu and key tests use the director's dispatchers, where layers receive input
 * while they are in the scene. Key delegates living on a test's stack are taken off that
 * longer-lived dispatcher before the test returns. Several tests change the registrations from
 * inside a callback, because delegates still waiting for their turn must then be skipped.
 */
#include "core_EngineFixture.h"
#include "platform/services/Alerts.h"

#include "platform/core/KeyDispatcher.h"
#include "platform/core/Layer.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Sprite.h"
#include "platform/core/TouchDispatcher.h"

#include <string>
#include <vector>

using namespace platform;
using enginetest::EngineTest;

namespace {

// Records every call into a shared log as "<name>:<phase>".
class Recorder : public TouchDelegate {
  public:
    // The log is held by reference, so it must outlive the recorder; several recorders share one
    // log, which is what makes their relative order visible.
    Recorder(std::string n, std::vector<std::string>& log, bool claims = true)
        : name(std::move(n)), log(log), claims(claims) {}
    bool onTouchBegan(Touch*) override {
        log.push_back(name + ":began");
        // The hook runs after the entry is written, so a callback that rearranges the dispatcher
        // still leaves its own "began" in the log.
        if (onBegan) onBegan();
        return claims;
    }
    void onTouchMoved(Touch*) override { log.push_back(name + ":moved"); }
    void onTouchEnded(Touch*) override { log.push_back(name + ":ended"); }
    void onTouchCancelled(Touch*) override { log.push_back(name + ":cancelled"); }
    std::string name;
    std::vector<std::string>& log;
    bool claims;
    // Optional; left empty, the recorder only logs and answers with claims.
    std::function<void()> onBegan;
};

// The separator goes in only once there is text before it, so the result has no leading or
// trailing space and an empty log gives "".
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

// Handlers are listed in registration order. In the first case "layer" is added first, yet "menu"
// at -128 is asked before it at 1, and its swallowing claim keeps "layer" out altogether. A
// delegate that returned false gets no moved or ended for that touch.
TEST(TouchDispatch, PriorityAndSwallowDecideWhoSeesATouch) {
    struct Handler {
        const char* name;
        int priority;
        bool swallows;
        bool claims;
    };
    struct Case {
        const char* what;
        std::vector<Handler> handlers;
        const char* expected;
    } cases[] = {
        {"lower number first, swallowing claimer stops the rest",
         {{"layer", 1, true, true}, {"menu", -128, true, true}},
         "menu:began menu:moved menu:ended"},
        {"a refused touch goes on",
         {{"layer", 1, true, true}, {"menu", -128, true, false}},
         "menu:began layer:began layer:moved layer:ended"},
        {"a non-swallowing claimer shares the touch",
         {{"list", 2, false, true}, {"board", 3, true, true}},
         "list:began board:began list:moved board:moved list:ended board:ended"},
        {"equal priorities in registration order",
         {{"first", 0, false, false}, {"second", 0, false, true}},
         "first:began second:began second:moved second:ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TouchDispatcher d;
        std::vector<std::string> log;
        // The dispatcher is given raw pointers, so each recorder is allocated separately and keeps
        // its address while the vector grows.
        std::vector<std::unique_ptr<Recorder>> recs;
        for (const Handler& h : c.handlers) {
            recs.push_back(std::make_unique<Recorder>(h.name, log, h.claims));
            d.addTargetedDelegate(recs.back().get(), h.priority, h.swallows);
        }
        // The shared id 1 ties the three calls together as one finger.
        d.touchBegan(1, {5, 5});
        d.touchMoved(1, {6, 6});
        d.touchEnded(1, {6, 6});
        EXPECT_EQ(joined(log), c.expected);
    }
}

TEST(TouchDispatch, ChangesDuringADispatchTakeEffectSafely) {
    TouchDispatcher d;
    std::vector<std::string> log;
    // a refuses its touches, so only the offering order matters here and no ended entry follows
    // from it.
    Recorder a("a", log, false), b("b", log), late("late", log);
    // a removes b and adds late while the touch is being offered.
    a.onBegan = [&] {
        // b has priority 1 and comes after a at 0, so it has not been asked yet and must now be
        // passed over.
        d.removeDelegate(&b);
        d.addTargetedDelegate(&late, -1000, false);
    };
    d.addTargetedDelegate(&a, 0, false);
    d.addTargetedDelegate(&b, 1, false);
    d.touchBegan(1, {0, 0});
    EXPECT_EQ(joined(log), "a:began") << "removed at once, added after the dispatch";
    d.touchEnded(1, {0, 0});
    log.clear();
    // Without this the second touch would run the hook again and register late a second time.
    a.onBegan = nullptr;
    d.touchBegan(2, {0, 0});
    // late sits at -1000 and so comes first; it claims the touch but does not swallow it, which is
    // why a is still asked.
    EXPECT_EQ(joined(log), "late:began a:began");

    log.clear();
    // Emptying the list from the first delegate must also stop the offer to a, which was next in
    // line.
    late.onBegan = [&] { d.removeAllDelegates(); };
    d.touchBegan(3, {0, 0});
    EXPECT_EQ(joined(log), "late:began");
    EXPECT_EQ(d.delegateCount(), 0u);
}

TEST(TouchDispatch, StoppingInputCancelsTouchesThatAreDown) {
    TouchDispatcher d;
    std::vector<std::string> log;
    Recorder r("r", log);
    d.addTargetedDelegate(&r, 0, true);
    d.touchBegan(1, {0, 0});
    // r holds touch 1 at this point and gets its cancel from this call. The later end of touch 1
    // and the new touch 2 add nothing to the log.
    d.setDispatchEvents(false);
    d.touchEnded(1, {0, 0});
    d.touchBegan(2, {0, 0});
    EXPECT_EQ(joined(log), "r:began r:cancelled");
}

TEST(TouchDispatch, TouchesCarryTheirStartAndPreviousLocation) {
    TouchDispatcher d;
    std::vector<Vec2> seen;
    struct Watch : TouchDelegate {
        // A local struct cannot use the test's local variables, so it reaches the vector through a
        // pointer that must be set before the first touch ends.
        std::vector<Vec2>* seen;
        bool onTouchBegan(Touch*) override { return true; }
        void onTouchEnded(Touch* t) override {
            // At the end the start is still {1, 2}, the previous location is the {3, 4} of the
            // move, and the current one is {5, 6}.
            seen->push_back(t->getStartLocation());
            seen->push_back(t->getPreviousLocation());
            seen->push_back(t->getLocation());
        }
    } w;
    w.seen = &seen;
    d.addTargetedDelegate(&w, 0, true);
    d.touchBegan(4, {1, 2});
    d.touchMoved(4, {3, 4});
    d.touchEnded(4, {5, 6});
    EXPECT_EQ(seen, (std::vector<Vec2>{{1, 2}, {3, 4}, {5, 6}}));
}

// Puts a menu with one 40 x 20 item into the running scene and counts how often the item fires.
class MenuTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto normal = Sprite::create();
        auto pressed = Sprite::create();
        normal->setContentSize({40, 20});
        pressed->setContentSize({40, 20});
        // The null third image means there is no picture for the disabled state; the item then
        // shows its normal one.
        item = MenuItemSprite::create(normal.get(), pressed.get(), nullptr, [this](Ref* sender) {
            ++activations;
            lastSender = sender;
        });
        item->setContentSize({40, 20});
        item->setPosition(100, 100); // covers 80..120 x 90..110
        menu = Menu::create({item.get()});
        scene->addChild(menu);
    }
    void TearDown() override {
        item.reset();
        menu.reset();
        EngineTest::TearDown();
    }
    TouchDispatcher& touches() { return director().getTouchDispatcher(); }
    // The move already goes to the release point, so the menu has seen the finger there before the
    // touch ends.
    void gesture(Vec2 down, Vec2 up) {
        touches().touchBegan(1, down);
        touches().touchMoved(1, up);
        touches().touchEnded(1, up);
    }
    RefPtr<MenuItemSprite> item;
    RefPtr<Menu> menu;
    int activations = 0;
    // Kept only to compare addresses; it does not own the sender.
    Ref* lastSender = nullptr;
};

// The item spans 80..120 by 90..110, so {120, 110} is its far corner and still counts. A press
// that starts outside is not picked up by sliding in.
TEST_F(MenuTest, AnItemIsActivatedOnlyWhenReleasedOnIt) {
    struct Case {
        const char* what;
        Vec2 down, up;
        int activations;
    } cases[] = {
        {"tap inside", {100, 100}, {100, 100}, 1},
        {"slide within the item", {85, 95}, {115, 105}, 1},
        {"released outside", {100, 100}, {200, 100}, 0},
        {"pressed outside, released inside", {200, 100}, {100, 100}, 0},
        {"on the edge counts as inside", {120, 110}, {120, 110}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activations = 0;
        gesture(c.down, c.up);
        EXPECT_EQ(activations, c.activations);
        // However the gesture ended, the item must not stay highlighted.
        EXPECT_FALSE(item->isSelected());
    }
    EXPECT_EQ(lastSender, item.get());
}

TEST_F(MenuTest, TheSelectedImageShowsWhileTheFingerIsOnTheItem) {
    touches().touchBegan(1, {100, 100});
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(item->getShownImage(), item->getSelectedImage());
    EXPECT_FALSE(item->getNormalImage()->isVisible());
    touches().touchMoved(1, {300, 300});
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->getShownImage(), item->getNormalImage());
    touches().touchEnded(1, {300, 300});
}

// Each switch is turned back on before the next goes off, so each of the first three taps is
// blocked by one switch alone. The last tap shows that the menu works again afterwards.
TEST_F(MenuTest, DisabledItemsMenusAndSwitchedOffMenusTakeNoTouch) {
    item->setEnabled(false);
    EXPECT_EQ(item->getShownImage(), item->getNormalImage()) << "no disabled image: normal";
    gesture({100, 100}, {100, 100});
    item->setEnabled(true);
    menu->setEnabled(false);
    gesture({100, 100}, {100, 100});
    menu->setEnabled(true);
    menu->setTouchEnabled(false);
    gesture({100, 100}, {100, 100});
    EXPECT_EQ(activations, 0);
    menu->setTouchEnabled(true);
    gesture({100, 100}, {100, 100});
    EXPECT_EQ(activations, 1);
}

TEST_F(MenuTest, MenusTakeTouchesBeforeLayers) {
    struct Board : Layer {
        int began = 0;
        Board() { setTouchEnabled(true); }
        // Priority 1 puts the board behind the menu, and it claims whatever it is offered, so
        // began counts exactly the touches the menu let through.
        void registerWithTouchDispatcher() override {
            Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 1, true);
        }
        bool onTouchBegan(Touch*) override { return ++began, true; }
    };
    auto board = makeRef<Board>();
    scene->addChild(board, -1);
    gesture({100, 100}, {100, 100});
    gesture({10, 10}, {10, 10});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(board->began, 1) << "only the touch that missed the menu reaches the layer";
}

TEST_F(MenuTest, AHandlerMayRemoveItsOwnMenu) {
    Menu* raw = menu.get();
    // The callback belongs to the item inside the menu, so capturing a RefPtr to the menu would
    // make it keep itself alive.
    item->setCallback([this, raw](Ref*) {
        ++activations;
        raw->removeFromParent();
    });
    // Dropping the fixture's references leaves the scene's tree holding the menu, so removing it
    // in the callback can release it while its touch is still being handled.
    menu.reset();
    item.reset();
    gesture({100, 100}, {100, 100});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_FALSE(touches().isRegistered(raw));
}

TEST_F(MenuTest, LayersLeaveTheDispatchersWhenTheyLeaveTheScene) {
    EXPECT_TRUE(touches().isRegistered(menu.get()));
    menu->removeFromParent();
    EXPECT_FALSE(touches().isRegistered(menu.get()));
    scene->addChild(menu);
    EXPECT_TRUE(touches().isRegistered(menu.get()));
}

class KeyTest : public EngineTest {};

TEST_F(KeyTest, KeysGoToEveryRegisteredDelegateInOrderWhileTheirLayersRun) {
    std::string log;
    struct KeyLayer : Layer {
        std::string* log;
        char id;
        void keyBackClicked() override { *log += id; }
        // Lower and upper case ASCII letters lie 32 apart, so 'a' (97) logs as 'A' (65) and menu
        // keys can be told from back keys.
        void keyMenuClicked() override { *log += static_cast<char>(id - 32); }
    };
    auto a = makeRef<KeyLayer>();
    auto b = makeRef<KeyLayer>();
    // Both layers append to one string, so it also records who was called first; the pointers must
    // be set before any key is sent.
    a->log = b->log = &log;
    a->id = 'a';
    b->id = 'b';
    a->setKeypadEnabled(true);
    b->setKeypadEnabled(true);
    scene->addChild(a);
    KeyDispatcher& keys = director().getKeyDispatcher();
    keys.dispatchBackClicked();
    EXPECT_EQ(log, "a") << "b is not on screen yet";
    scene->addChild(b);
    keys.dispatchBackClicked();
    keys.dispatchMenuClicked();
    // The second back key adds "ab" to the earlier "a", then the menu key adds "AB".
    EXPECT_EQ(log, "aabAB");
    a->removeFromParent();
    keys.dispatchBackClicked();
    EXPECT_EQ(log, "aabABb");
}

TEST_F(KeyTest, ADelegateMayUnregisterOthersDuringAKey) {
    struct Plain : KeyDelegate {
        int backs = 0;
        std::function<void()> onBack;
        void keyBackClicked() override {
            ++backs;
            if (onBack) onBack();
        }
    } first, second;
    KeyDispatcher& keys = director().getKeyDispatcher();
    keys.addDelegate(&first);
    keys.addDelegate(&second);
    keys.addDelegate(&first); // twice is once
    // second is registered after first, so it is removed before its turn and its count stays 0.
    first.onBack = [&] { keys.removeDelegate(&second); };
    keys.dispatchBackClicked();
    EXPECT_EQ(first.backs, 1);
    EXPECT_EQ(second.backs, 0);
    // second was already removed by the hook; first has to go too, since it dies with this test
    // while the dispatcher lives on.
    keys.removeDelegate(&first);
}

// The phone's dialogs are modal: with an alert open the back key dismisses it (its last button,
// the cancel of a question) and reaches no screen; the menu key does nothing. A second alert
// waits for the first to go.
TEST_F(KeyTest, AnOpenAlertTakesTheKeys) {
    struct Plain : KeyDelegate {
        int backs = 0, menus = 0;
        void keyBackClicked() override { ++backs; }
        void keyMenuClicked() override { ++menus; }
    } screen;
    KeyDispatcher& keys = director().getKeyDispatcher();
    keys.addDelegate(&screen);
    Alerts& alerts = Alerts::getInstance();
    // The alerts are a single shared instance, so anything left open earlier would upset the
    // counts below.
    alerts.clear();
    std::vector<int> answers;
    Alert question;
    question.buttons = {"OK", "Cancel"};
    alerts.show(question, nullptr, [&](int i, const std::string&) { answers.push_back(i); });
    // Adding 10 tells the two callbacks apart: the question's last button gives 1, and the alert
    // without buttons gives 10 + 0.
    alerts.show(Alert{}, nullptr, [&](int i, const std::string&) { answers.push_back(10 + i); });
    EXPECT_EQ(alerts.openAlerts().size(), 1u);
    EXPECT_EQ(alerts.waitingAlerts().size(), 1u);

    keys.dispatchMenuClicked();
    EXPECT_EQ(alerts.openAlerts().size(), 1u);
    keys.dispatchBackClicked(); // the question: cancelled; the next one comes up
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    // The empty button list identifies this as the second alert, moved up from the waiting ones.
    EXPECT_TRUE(alerts.openAlerts()[0].alert.buttons.empty());
    keys.dispatchBackClicked(); // the one without buttons: answered with 0
    EXPECT_EQ(answers, (std::vector<int>{1, 10}));
    EXPECT_TRUE(alerts.openAlerts().empty());
    EXPECT_TRUE(alerts.waitingAlerts().empty());
    EXPECT_EQ(screen.backs, 0);
    EXPECT_EQ(screen.menus, 0);
    // With no alert left, the same two keys reach the screen again, which shows it was registered
    // all along.
    keys.dispatchBackClicked();
    keys.dispatchMenuClicked();
    EXPECT_EQ(screen.backs, 1);
    EXPECT_EQ(screen.menus, 1);
    keys.removeDelegate(&screen);
}

} // namespace
