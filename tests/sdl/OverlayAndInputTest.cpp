/*
 * Drives the window with made-up pointer, key, text and window events and checks who receives
 * them: an open alert, the game's touch and key delegates, or the application. The dialog tests
 * open an alert, draw a frame so that the overlay has laid it out, act on the overlay or send an
 * event, and then read the stored answer. The input tests record what reaches the delegates as
 * short strings and compare the whole list, so an extra, lost or misplaced event fails too. Window
 * positions are pixels with y down, 640 x 960, two to a design unit.
 */
#include "SdlTestSupport.h"

#include "platform/core/Application.h"
#include "platform/core/KeyDelegate.h"
#include "platform/core/Touch.h"
#include "platform/core/TouchDelegate.h"

#include <optional>

using namespace platform;
using platform::sdl::ModalOverlay;
using namespace sdltest;

namespace {

struct Answer {
    int index = -1;
    std::string text;
};

// Keeps the answer to the latest alert opened with open(). It stays empty until the alert's
// handler runs, so a test can tell "not answered" from any real index.
class DialogTest : public WindowTest {
  protected:
    int open(Alert a) {
        return Alerts::getInstance().show(std::move(a), nullptr,
                                          [this](int i, const std::string& t) {
                                              answer = Answer{i, t};
                                          });
    }
    // Draws for its effect on the overlay and drops the picture. The tests call it after opening
    // an alert and before using its buttons or scroll limits.
    void drawOnce() { frame(); }
    SDL_FPoint centreOf(int button) {
        // Asking for a button the alert does not have throws, instead of giving a point that lies
        // nowhere.
        const SDL_FRect r = window->overlay().buttonRects().at(button);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    std::optional<Answer> answer;
};

// The alert the dialog tests share. OK is index 0 and Cancel 1, so they are also the first and the
// last button.
Alert twoButtons(AlertField field = AlertField::None) {
    Alert a;
    a.title = "Login";
    a.message = "Please enter your email";
    a.buttons = {"OK", "Cancel"};
    a.field = field;
    return a;
}

TEST_F(DialogTest, ButtonsAnswerWhenPressedAndReleasedOnThem) {
    open(twoButtons());
    drawOnce();
    ASSERT_EQ(window->overlay().buttonRects().size(), 2u);
    // Both points are taken while the alert is open and used for both attempts.
    const SDL_FPoint cancel = centreOf(1), ok = centreOf(0);
    // Pressed on one button and let go on the other: nothing.
    window->overlay().pointerDown(cancel.x, cancel.y);
    window->overlay().pointerUp(ok.x, ok.y);
    // The alert must also still be open, as the next press answers it.
    EXPECT_FALSE(answer);
    window->overlay().pointerDown(cancel.x, cancel.y);
    window->overlay().pointerUp(cancel.x, cancel.y);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->index, 1);
    EXPECT_TRUE(Alerts::getInstance().openAlerts().empty());
}

struct KeyCase {
    const char* name;
    SDL_Keycode key;
    int expected;
};

TEST_F(DialogTest, EnterAnswersTheFirstButtonAndEscapeTheLast) {
    const KeyCase cases[] = {{"enter", SDLK_RETURN, 0},
                             {"keypad enter", SDLK_KP_ENTER, 0},
                             {"escape", SDLK_ESCAPE, 1},
                             {"phone back", SDLK_AC_BACK, 1}};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each key, so that the answer to the previous one cannot pass for this one's.
        answer.reset();
        open(twoButtons());
        drawOnce();
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = c.key;
        // True means that the loop goes on; only a request to close gives false.
        EXPECT_TRUE(window->handleEvent(e, nullptr, false));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->index, c.expected);
    }
}

TEST_F(DialogTest, TextFieldTakesTypingImeAndBackspace) {
    Alert a = twoButtons(AlertField::Plain);
    a.fieldText = "me@";
    open(a);
    drawOnce();
    ModalOverlay& o = window->overlay();
    EXPECT_EQ(o.fieldText(), "me@");
    o.textInput("example.org");
    // A composition in progress is shown but not yet part of the text; Enter belongs to it.
    o.textEditing("ni");
    EXPECT_EQ(o.fieldText(), "me@example.org");
    // The composition is still open, so this Enter does not answer the alert. The same key does so
    // further down, once textInput has ended the composition.
    o.key(SDLK_RETURN, 0);
    EXPECT_FALSE(answer);
    o.textInput("你");
    o.key(SDLK_BACKSPACE, 0); // removes the whole character, not one byte of it
    EXPECT_EQ(o.fieldText(), "me@example.org");
    // The field has a single line: the line break and the tab are dropped, while the sign sent
    // with them is kept.
    o.textInput("\n\t中");
    EXPECT_EQ(o.fieldText(), "me@example.org中");
    o.key(SDLK_RETURN, 0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->index, 0);
    EXPECT_EQ(answer->text, "me@example.org中");
}

TEST_F(DialogTest, MaskedFieldShowsDotsAndAnswersTheRealText) {
    open(twoButtons(AlertField::Masked));
    drawOnce();
    ModalOverlay& o = window->overlay();
    o.textInput("s3cr");
    o.textInput("et密");
    // One dot for each character, not for each byte: the text has seven characters in nine bytes.
    // The two pieces typed also have to join into one text.
    EXPECT_EQ(o.shownFieldText(), "●●●●●●●");
    EXPECT_EQ(o.shownFieldText().find("s3cr"), std::string::npos);
    // Draws the masked field with text in it, before the answer closes the alert.
    drawOnce();
    o.key(SDLK_RETURN, 0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "s3cret密");
}

TEST_F(DialogTest, FieldIsCappedWithoutSplittingACharacter) {
    open(twoButtons(AlertField::Plain));
    drawOnce();
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "密"; // 3 bytes each
    window->overlay().textInput(many.c_str());
    // The typed text is 600 bytes in a single piece, so the limit has to be applied inside it and
    // not only between pieces.
    const std::string& t = window->overlay().fieldText();
    EXPECT_LE(t.size(), ModalOverlay::kMaxFieldBytes);
    // A cut through a sign would leave one or two bytes over.
    EXPECT_EQ(t.size() % 3, 0u);
}

TEST_F(DialogTest, NextPromptStartsWithItsOwnText) {
    // The e-mail prompt answered, the handler opens the password prompt at once.
    Alerts::getInstance().show(twoButtons(AlertField::Plain), nullptr, [](int, const std::string&) {
        // Opened from inside the first alert's handler, while that alert is still being answered.
        // The overlay must not carry the typed address over into the new field.
        Alerts::getInstance().show(twoButtons(AlertField::Masked));
    });
    drawOnce();
    window->overlay().textInput("me@example.org");
    window->overlay().key(SDLK_RETURN, 0);
    drawOnce();
    EXPECT_EQ(window->overlay().fieldText(), "");
    EXPECT_EQ(window->overlay().shownFieldText(), "");
}

TEST_F(DialogTest, LongMessageKeepsTheButtonsOnScreen) {
    Alert a = twoButtons();
    for (int i = 0; i < 200; ++i)
        a.message += "A very long line of text that wraps. ";
    open(a);
    drawOnce();
    for (const SDL_FRect& r : window->overlay().buttonRects()) {
        // The rectangles are in pixels and the window is 960 high, so each button must lie fully
        // between 0 and 960.
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.y + r.h, 960);
    }
}

// A text longer than the box scrolls by wheel, drag and keys, within its limits, with a bar
// whose thumb follows; a short one does not scroll and shows no bar.
TEST_F(DialogTest, LongMessageScrollsByWheelDragAndKeysWithABar) {
    Alert a = twoButtons();
    for (int i = 0; i < 200; ++i)
        a.message += "A very long line of text that wraps. ";
    open(a);
    drawOnce();
    ModalOverlay& o = window->overlay();
    // More than 100 is needed here, because the drag below moves the text by 100 and must not run
    // into the end.
    ASSERT_GT(o.maxScroll(), 100);
    EXPECT_EQ(o.scrollOffset(), 0);
    ASSERT_GT(o.scrollThumb().h, 0) << "a scroll bar shows";
    const float thumbTop = o.scrollThumb().y;
    // Draws after each key, so that the thumb read afterwards belongs to the new offset.
    auto keyDown = [&](SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        window->handleEvent(e, nullptr, false);
        drawOnce();
    };
    keyDown(SDLK_DOWN);
    // One press of the arrow from the very top, so this offset is the height of one step. The
    // later checks measure against it.
    const float line = o.scrollOffset();
    EXPECT_GT(line, 0);
    keyDown(SDLK_PAGEDOWN);
    EXPECT_GT(o.scrollOffset(), line * 5) << "a page is many lines";
    EXPECT_GT(o.scrollThumb().y, thumbTop) << "the thumb moves down";
    keyDown(SDLK_PAGEUP);
    // Page up takes back exactly what page down added, since neither of them ran into a limit.
    EXPECT_NEAR(o.scrollOffset(), line, 0.01);
    keyDown(SDLK_END);
    EXPECT_EQ(o.scrollOffset(), o.maxScroll());
    keyDown(SDLK_PAGEDOWN);
    EXPECT_EQ(o.scrollOffset(), o.maxScroll()) << "not past the end";
    keyDown(SDLK_HOME);
    EXPECT_EQ(o.scrollOffset(), 0);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    // SDL reports a turn both as a whole number and as a precise one, so the two are filled in
    // alike. Negative is towards the user, which moves on through the text.
    wheel.wheel.preciseY = -2;
    window->handleEvent(wheel, nullptr, false);
    drawOnce();
    EXPECT_GT(o.scrollOffset(), 2 * line) << "the wheel turned towards the end";
    wheel.wheel.y = 5;
    wheel.wheel.preciseY = 5;
    window->handleEvent(wheel, nullptr, false);
    EXPECT_EQ(o.scrollOffset(), 0) << "and back, not before the start";

    // A drag upwards on the text moves it up by as much (2 pixels a design unit).
    const SDL_FPoint c = centreOf(0);
    const float x = 320, y = 400;
    // The drag has to start above the buttons, on the text, or it would count as a press on one of
    // them.
    ASSERT_LT(y, c.y);
    o.pointerDown(x, y);
    o.pointerMove(x, y - 200);
    // 200 pixels upwards are 100 design units, counted from the offset of 0 the wheel left behind.
    EXPECT_NEAR(o.scrollOffset(), 100, 0.01);
    o.pointerUp(x, y - 200);
    EXPECT_FALSE(answer) << "a drag is not a press of a button";
    EXPECT_EQ(Alerts::getInstance().openAlerts().size(), 1u);

    // The buttons still answer.
    o.pointerDown(c.x, c.y);
    o.pointerUp(c.x, c.y);
    ASSERT_TRUE(answer);
    // A short message after the long one: neither the offset nor the bar of the first may be left
    // over.
    open(twoButtons());
    drawOnce();
    EXPECT_EQ(o.maxScroll(), 0);
    EXPECT_EQ(o.scrollThumb().h, 0);
    keyDown(SDLK_PAGEDOWN);
    EXPECT_EQ(o.scrollOffset(), 0);
}

TEST_F(DialogTest, AlertAndBusyIndicatorAreDrawnOverTheScene) {
    auto scene = Scene::create();
    Surface plain = draw(scene.get());
    // An empty scene is a single colour, so the further colours counted below come from the
    // overlay.
    EXPECT_EQ(distinctColours(plain.get()), 1);
    Alerts::getInstance().showBusy();
    EXPECT_FALSE(window->overlay().isModal()); // the busy indicator lets touches through
    Surface busy = frame();
    EXPECT_GT(distinctColours(busy.get()), 2);
    Alerts::getInstance().hideBusy();
    open(twoButtons(AlertField::Masked));
    EXPECT_TRUE(window->overlay().isModal());
    Surface alert = frame();
    EXPECT_GT(distinctColours(alert.get()), 3);
}

// --- input mapping ---

class Recorder : public TouchDelegate, public KeyDelegate, public Ref {
  public:
    bool onTouchBegan(Touch* t) override {
        // Returning true claims the touch; without it the moves and the end of that touch would
        // not be sent here.
        events.push_back("began " + fmt(t->getLocation()));
        return true;
    }
    void onTouchMoved(Touch* t) override { events.push_back("moved " + fmt(t->getLocation())); }
    void onTouchEnded(Touch* t) override { events.push_back("ended " + fmt(t->getLocation())); }
    void keyBackClicked() override { events.push_back("back"); }
    void keyMenuClicked() override { events.push_back("menu"); }
    static std::string fmt(Vec2 p) {
        // Rounded to whole units, so a tiny error in the conversion does not change the string.
        return std::to_string(static_cast<int>(std::lround(p.x))) + "," +
               std::to_string(static_cast<int>(std::lround(p.y)));
    }
    std::vector<std::string> events;
};

class LifecycleApp : public Application {
  public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { events.push_back("background"); }
    void applicationWillEnterForeground() override { events.push_back("foreground"); }
    std::vector<std::string> events;
};

SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union whose motion and button parts are laid out differently, so only the
    // part that belongs to the type is filled in.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        // The left button is marked as held, which makes the motion a drag.
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    // SDL gives finger positions as a share of the window from 0 to 1, with y down, and not in
    // pixels.
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event keyDown(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

using InputTest = WindowTest;

TEST_F(InputTest, MouseAndFingerBecomeOneTouchInDesignUnits) {
    auto rec = makeRef<Recorder>();
    TouchDispatcher& td = Director::getInstance().getTouchDispatcher();
    // The delegate has to be registered before the first press, since a touch is claimed when it
    // begins.
    td.addTargetedDelegate(rec.get(), 0, true);
    // Window pixels (y down) to design units (y up): 640 x 960 is 320 x 480.
    window->handleEvent(mouse(SDL_MOUSEBUTTONDOWN, 100, 900), nullptr, false);
    // Pixel (200, 800) becomes (200 / 2, (960 - 800) / 2) = (100, 80). For the finger, 0.5 across
    // is 160 and 0.25 down is 480 * 0.75 = 360.
    window->handleEvent(mouse(SDL_MOUSEMOTION, 200, 800), nullptr, false);
    window->handleEvent(mouse(SDL_MOUSEBUTTONUP, 200, 800), nullptr, false);
    window->handleEvent(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f), nullptr, false);
    // A second finger on the screen is not part of the game.
    window->handleEvent(finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f), nullptr, false);
    // The second finger is lifted while the first is still down, which must not end the first
    // one's touch.
    window->handleEvent(finger(SDL_FINGERUP, 8, 0.1f, 0.1f), nullptr, false);
    window->handleEvent(finger(SDL_FINGERUP, 7, 0.5f, 0.5f), nullptr, false);
    const std::vector<std::string> expected = {"began 50,30", "moved 100,80", "ended 100,80",
                                               "began 160,360", "ended 160,240"};
    EXPECT_EQ(rec->events, expected);
    // The dispatcher belongs to the Director, which outlives this test, so the recorder is taken
    // out again.
    td.removeDelegate(rec.get());
}

TEST_F(InputTest, OpenAlertTakesThePointerFromTheScene) {
    auto rec = makeRef<Recorder>();
    TouchDispatcher& td = Director::getInstance().getTouchDispatcher();
    td.addTargetedDelegate(rec.get(), 0, true);
    Alerts::getInstance().show(twoButtons());
    frame();
    window->handleEvent(mouse(SDL_MOUSEBUTTONDOWN, 10, 10), nullptr, false);
    window->handleEvent(mouse(SDL_MOUSEBUTTONUP, 10, 10), nullptr, false);
    // The press in the corner of the window does not reach the scene either: an alert keeps the
    // pointer over the whole window, not just over its own box.
    EXPECT_TRUE(rec->events.empty());
    td.removeDelegate(rec.get());
}

TEST_F(InputTest, KeysMapToTheBackAndMenuKeys) {
    auto rec = makeRef<Recorder>();
    KeyDispatcher& kd = Director::getInstance().getKeyDispatcher();
    kd.addDelegate(rec.get());
    // Five keys but four entries are expected: Escape and the phone's back key give "back", F1 and
    // the menu key "menu", and the letter nothing.
    for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_AC_BACK, SDLK_F1, SDLK_MENU, SDLK_a})
        window->handleEvent(keyDown(k), nullptr, false);
    SDL_Event repeat = keyDown(SDLK_ESCAPE);
    repeat.key.repeat = 1; // a held key is one press
    window->handleEvent(repeat, nullptr, false);
    const std::vector<std::string> expected = {"back", "back", "menu", "menu"};
    EXPECT_EQ(rec->events, expected);
    kd.removeDelegate(rec.get());
}

TEST_F(InputTest, MinimiseAndFocusAreTheLifecycleEvents) {
    LifecycleApp app;
    // The lost focus already reports the background, so minimising adds nothing, and the three
    // events that follow give one foreground between them.
    for (Uint8 w : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                    SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_GAINED})
        window->handleEvent(windowEvent(w), &app, true);
    // The phone's own events go through the same path and give the second pair, which shows that
    // the state had returned to the foreground.
    SDL_Event phone{};
    phone.type = SDL_APP_WILLENTERBACKGROUND;
    window->handleEvent(phone, &app, true);
    phone.type = SDL_APP_DIDENTERFOREGROUND;
    window->handleEvent(phone, &app, true);
    // Each change is reported once, however many window events announce it.
    const std::vector<std::string> expected = {"background", "foreground", "background",
                                               "foreground"};
    EXPECT_EQ(app.events, expected);
    // While a script drives the lifecycle, the window's own focus is ignored.
    app.events.clear();
    // The last argument says whether window events may drive the lifecycle. With false the same
    // event that counted above is dropped.
    window->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), &app, false);
    EXPECT_TRUE(app.events.empty());
}

TEST_F(InputTest, CloseRequestEndsTheLoop) {
    SDL_Event q{};
    q.type = SDL_QUIT;
    // False tells the loop to stop. Both the quit event and the closing of the window give it,
    // with no application needed.
    EXPECT_FALSE(window->handleEvent(q, nullptr, true));
    EXPECT_FALSE(window->handleEvent(windowEvent(SDL_WINDOWEVENT_CLOSE), nullptr, true));
}

} // namespace
