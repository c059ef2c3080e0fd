/*
 * Runs the login flow from button to outcome, once from the main menu and once from the settings
 * screen. Each test writes the store, opens a screen with show(), presses the login button,
 * answers the prompts and then gives the transport a reply or a failure. The helpers find the
 * button and the flow through m_screen, which show() sets, so show() comes first. Outcomes are
 * read from the top alert, the store, the sent URLs, the log and the button's image.
 */
#include "../menus/mainmenu_fixture.h"

#include "menus/SettingScene.h"
#include "online/Digest.h"
#include "online/LoginFlow.h"
#include "startup/BuildSettings.h"

namespace {

using platform::AlertField;
using platform::MenuItemSprite;

const char* const kLoginImage = "20131007_graphic/02_cover/login_cn.png";
const char* const kLogoutImage = "20131007_graphic/02_cover/logout_cn.png";

// The flow runs the same on both screens that carry a login button.
enum class Screen { MainMenu, Settings };

// The parameter picks the scene class that show() opens. Both classes offer the login button, the
// flow and logout(), so one test body serves for both.
class LoginTest : public MenuFixture, public ::testing::WithParamInterface<Screen> {
  protected:
    void SetUp() override {
        MenuFixture::SetUp();
        store().setBoolForKey("bool", true);
    }

    // Shows a fresh screen of the kind under test.
    platform::Node* show() {
        if (GetParam() == Screen::MainMenu) {
            m_screen = showMenu();
        } else {
            // This reference ends with the block, so from then on m_screen points at a scene kept
            // by others. It must not be used once another scene has taken over.
            platform::RefPtr<SettingScene> scene = SettingScene::create();
            platform::Director::getInstance().runWithScene(scene);
            advance(1.0 / 60);
            m_screen = scene.get();
        }
        (void)sounds();
        return m_screen;
    }
    // The cast tells the two scenes apart. On the main menu the button is the fifth entry (index
    // 4), so a new order of the menu's buttons must be followed here. Anything else is taken to be
    // a SettingScene, so m_screen must not be null.
    MenuItemSprite* loginButton() {
        if (auto* menu = dynamic_cast<MainMenuScene*>(m_screen)) return buttons(menu)[4];
        return static_cast<SettingScene*>(m_screen)->loginButton();
    }
    // The flow belongs to the scene, so tests ask for it again after each show() instead of
    // keeping the reference.
    const LoginFlow& flow() {
        if (auto* menu = dynamic_cast<MainMenuScene*>(m_screen)) return menu->loginFlow();
        return static_cast<SettingScene*>(m_screen)->loginFlow();
    }
    void pressLogin() { tapOn(loginButton()); }
    // From the login button to the request: e-mail, the pause, password.
    void enterCredentials(const std::string& email, const std::string& password) {
        // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
        pressLogin();
        // Exactly one alert is expected, so an alert left over from an earlier round has to be
        // answered or cleared before this helper is called.
        ASSERT_EQ(alerts().size(), 1u);
        ASSERT_TRUE(answer(0, email));
        // The pause is one second; the extra 0.05 s puts the clock clearly past it.
        advance(1.05);
        ASSERT_EQ(alerts().size(), 1u);
        // The masked field tells the password prompt from the e-mail prompt, whose field is plain.
        ASSERT_EQ(topAlert()->field, AlertField::Masked);
        ASSERT_TRUE(answer(0, password));
    }
    // Looks at the top alert without answering it, so the caller must still dismiss it before the
    // next round.
    void expectAlert(const char* title, const char* message, std::vector<std::string> buttons) {
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title, title);
        EXPECT_EQ(topAlert()->message, message);
        EXPECT_EQ(topAlert()->buttons, buttons);
    }
    // Fails if no request is waiting. The frame afterwards lets the screen act on the reply before
    // the test looks at the result.
    void reply(long status, const std::string& body) {
        ASSERT_TRUE(transport().respond(status, body));
        advance(1.0 / 60);
    }

    // Not owned. It is set by show() and put back to null by the test that replaces the scene.
    platform::Node* m_screen = nullptr;
};

TEST_P(LoginTest, AlertsSpeakChineseOnlyForLanguageOne) {
    // One language's texts. Both tables below are filled by position, so a new field must go into
    // the same place in each of them.
    struct Texts {
        const char *title, *email, *password, *submit, *cancel;
        const char *okTitle, *ok, *okButton, *failTitle, *fail, *outTitle, *out, *unreachable;
    };
    const Texts zh{"登入",
                   "輸入您的登入電郵",
                   "輸入您的登入密碼",
                   "提交",
                   "取消",
                   "登入",
                   "您已經成功登入",
                   "確定",
                   "登入失敗",
                   "登入電郵或密碼不正確",
                   "登出",
                   "您已經成功登出",
                   "無法連線到伺服器"};
    const Texts en{"Login",
                   "Enter your email",
                   "Enter your password",
                   "Submit",
                   "Cancel",
                   "Login",
                   "You have successfully logged in",
                   "OK",
                   "Login failed",
                   "Incorrect email/password",
                   "Logout",
                   "You have successfully logged out",
                   "cannot reach the server"};
    struct Case {
        const char* language; // null: never saved
        const Texts* texts;
    };
    // Just "1" gives Chinese. Any other value, and none at all, is expected to give English, apart
    // from the repair on the settings screen.
    const Case cases[] = {{"1", &zh}, {"2", &en}, {"", &en}, {nullptr, &en}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(missing)");
        if (c.language) {
            store().setStringForKey("Language", c.language);
        } else {
            // A store that has never held a language.
            ASSERT_TRUE(store().open(dataPath("fresh.sqlite")));
            // The fresh store lacks what SetUp() wrote, so the flag is set again.
            store().setBoolForKey("bool", true);
        }
        show();
        // The settings screen repairs an empty or missing language to "1" before anything is
        // shown.
        const bool repaired = (!c.language || !*c.language) && GetParam() == Screen::Settings;
        // With no saved language, for example, the main menu is expected in English and the
        // settings screen in Chinese.
        const Texts& t = repaired ? zh : *c.texts;
        pressLogin();
        expectAlert(t.title, t.email, {t.submit, t.cancel});
        answer(0, "a@b.c");
        advance(1.05);
        expectAlert(t.title, t.password, {t.submit, t.cancel});
        answer(0, "pw");
        // From here one screen goes through four outcomes in turn: refused, unreachable, logged in
        // and logged out. Each message has to be answered before the next press.
        reply(200, R"({"system":{"code":"101"}})");
        expectAlert(t.failTitle, t.fail, {t.okButton});
        answer(0);
        enterCredentials("a@b.c", "pw");
        // The transport's own error text is not what the player reads; the alert has a fixed text
        // in the player's language.
        ASSERT_TRUE(transport().fail("timed out"));
        advance(1.0 / 60);
        expectAlert(t.failTitle, t.unreachable, {t.okButton});
        answer(0);
        enterCredentials("a@b.c", "pw");
        reply(200, R"({"system":{"code":"100"}})");
        expectAlert(t.okTitle, t.ok, {t.okButton});
        answer(0);
        // The player is logged in now, so the same button logs out and opens no prompt.
        pressLogin();
        expectAlert(t.outTitle, t.out, {t.okButton});
        answer(0);
        ASSERT_TRUE(alerts().empty());
    }
}

TEST_P(LoginTest, EmailIsSavedAtOnceAndThePasswordIsAskedOneSecondLater) {
    store().setStringForKey("login", "old@x.org");
    show();
    pressLogin();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->field, AlertField::Plain);
    EXPECT_EQ(topAlert()->fieldText, "old@x.org");
    // Step 1 waits for the e-mail and step 2 for the password, the pause before its prompt
    // included. A flow at rest is at step 0.
    EXPECT_EQ(flow().step(), 1);
    EXPECT_TRUE(flow().isUnderWay());
    answer(0, "new@x.org");
    EXPECT_EQ(store().getStringForKey("login"), "new@x.org");
    EXPECT_EQ(flow().step(), 2);
    EXPECT_TRUE(alerts().empty());
    // The two waits close in on the one-second pause: no prompt after 0.95 s, one after 1.05 s.
    advance(0.95);
    EXPECT_TRUE(alerts().empty());
    advance(0.1);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(topAlert()->field, AlertField::Masked);
    // Unlike the e-mail, a saved password is not offered again.
    EXPECT_EQ(topAlert()->fieldText, "");
    // Once only.
    answer(1);
    // Two seconds are twice the pause, so a timer that still repeated would have asked again by
    // now.
    advance(2);
    EXPECT_TRUE(alerts().empty());
}

TEST_P(LoginTest, OnlyThePasswordDigestIsStoredAndSent) {
    show();
    clearLog();
    enterCredentials("me&you@x.org", "secret");
    const std::string digest = Digest::sha1Hex("secret");
    // The literal pins the stored form, SHA-1 in upper-case hex digits. Without it a change in
    // Digest would alter both sides of the next check and go unnoticed.
    EXPECT_EQ(digest, "E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4");
    EXPECT_EQ(store().getStringForKey("password"), digest);
    // The flow counts as under way during the prompts alone; by now it has ended although the
    // request still waits for its reply.
    EXPECT_FALSE(flow().isUnderWay());
    std::vector<std::string> urls = sentUrls();
    ASSERT_EQ(urls.size(), 1u);
    // The & in the address must go out as %26, or the server would read the rest as another
    // parameter. The @ is left as it is.
    EXPECT_NE(urls[0].find("f=loginDRUX&email=me%26you@x.org&password=" + digest + "&udid="),
              std::string::npos);
    EXPECT_TRUE(platform::Alerts::getInstance().isBusyShown());
    EXPECT_TRUE(logged("submit login"));
    EXPECT_TRUE(logged("submit login done"));
    // The last entry is the first eight digits of the digest, so a shortened digest in the log is
    // caught too.
    for (const char* secret : {"secret", "me&you", "E5E9FA1B"})
        EXPECT_FALSE(logMentions(secret)) << secret;
}

TEST_P(LoginTest, ReplyDecidesTheOutcome) {
    struct Case {
        const char* name;
        long status; // 0: no reply at all
        const char* body;
        const char* alertTitle;
        const char* alertMessage;
        bool signedIn;
    };
    const char* const kWrong = "登入電郵或密碼不正確";
    const char* const kUnreachable = "無法連線到伺服器";
    // Signing in takes status 200 and a system code of 100, as text or as a number. Another code,
    // even an empty one, blames the e-mail or password. If no code can be read or the status is
    // 500, the server is blamed, even when the body says "100".
    const Case cases[] = {
        {"accepted", 200, R"({"system":{"code":"100"}})", "登入", "您已經成功登入", true},
        {"refused", 200, R"({"system":{"code":"101"}})", "登入失敗", kWrong, false},
        {"empty code", 200, R"({"system":{"code":""}})", "登入失敗", kWrong, false},
        {"code as a number", 200, R"({"system":{"code":100}})", "登入", "您已經成功登入", true},
        // No word on the account: the player is told the server could not be used.
        {"server error", 500, R"({"system":{"code":"100"}})", "登入失敗", kUnreachable, false},
        {"no reply", 0, "", "登入失敗", kUnreachable, false},
        {"not JSON", 200, "<html>oops</html>", "登入失敗", kUnreachable, false},
        {"no system", 200, R"({"code":"100"})", "登入失敗", kUnreachable, false},
        {"system not an object", 200, R"({"system":"100"})", "登入失敗", kUnreachable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted case leaves this flag set, and the next press would then log out instead of
        // asking for an e-mail.
        store().setBoolForKey("loginCheck", false);
        show();
        enterCredentials("a@b.c", "pw");
        if (c.status == 0) {
            ASSERT_TRUE(transport().fail());
            advance(1.0 / 60);
        } else {
            reply(c.status, c.body);
        }
        EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(topAlert()->title, c.alertTitle);
        EXPECT_EQ(topAlert()->message, c.alertMessage);
        EXPECT_EQ(store().getBoolForKey("loginCheck"), c.signedIn);
        EXPECT_EQ(flow().isLoggedIn(), c.signedIn);
        EXPECT_EQ(shownImage(loginButton()), c.signedIn ? kLogoutImage : kLoginImage);
        // What was typed stays saved either way.
        EXPECT_EQ(store().getStringForKey("login"), "a@b.c");
        EXPECT_EQ(store().getStringForKey("password"), Digest::sha1Hex("pw"));
        // The outcome's alert was not answered, and enterCredentials() expects to find its own
        // prompt alone.
        platform::Alerts::getInstance().clear();
    }
}

TEST_P(LoginTest, CancelOnEitherPromptEndsTheFlow) {
    struct Case {
        const char* name;
        bool onPassword;
    };
    for (Case c : {Case{"e-mail", false}, Case{"password", true}}) {
        SCOPED_TRACE(c.name);
        store().setStringForKey("login", "kept@x.org");
        show();
        pressLogin();
        if (c.onPassword) {
            answer(0, "typed@x.org");
            advance(1.05);
        }
        // Button 1 is cancel. The text given with it must not be saved, which the check of the
        // stored e-mail below shows.
        ASSERT_TRUE(answer(1, "ignored"));
        EXPECT_FALSE(flow().isUnderWay());
        EXPECT_EQ(flow().step(), 0);
        // The e-mail is saved when its own prompt is submitted, so a cancel at the password keeps
        // the new address.
        EXPECT_EQ(store().getStringForKey("login"), c.onPassword ? "typed@x.org" : "kept@x.org");
        EXPECT_TRUE(sentUrls().empty());
        // A later message's button is never taken for the cancelled prompt's answer.
        if (auto* menu = dynamic_cast<MainMenuScene*>(m_screen))
            menu->logout();
        else
            static_cast<SettingScene*>(m_screen)->logout();
        // On a prompt, button 0 is submit. If the cancelled flow still listened, this "x" would be
        // taken as an answer to it.
        ASSERT_TRUE(answer(0, "x"));
        // Longer than the pause before the password, so a prompt set off by that answer would be
        // up by now.
        advance(1.5);
        EXPECT_TRUE(alerts().empty());
        EXPECT_TRUE(sentUrls().empty());
        // The button starts again at the e-mail prompt.
        pressLogin();
        EXPECT_EQ(flow().step(), 1);
        EXPECT_EQ(topAlert()->field, AlertField::Plain);
        platform::Alerts::getInstance().clear();
    }
}

TEST_P(LoginTest, LogoutIsLocalAndKeepsTheAccount) {
    store().setBoolForKey("loginCheck", true);
    store().setStringForKey("login", "me@x.org");
    store().setStringForKey("password", Digest::sha1Hex("pw"));
    store().setIntegerForKey("player_id", 42);
    // The flag was stored before this call, so the new screen comes up with the logout image.
    show();
    EXPECT_EQ(shownImage(loginButton()), kLogoutImage);
    pressLogin();
    // Logging out clears this flag without asking the server; the e-mail and the player id stay in
    // the store.
    EXPECT_FALSE(store().getBoolForKey("loginCheck"));
    EXPECT_EQ(shownImage(loginButton()), kLoginImage);
    EXPECT_EQ(topAlert()->title, "登出");
    EXPECT_TRUE(sentUrls().empty());
    EXPECT_EQ(store().getStringForKey("login"), "me@x.org");
    EXPECT_EQ(store().getIntegerForKey("player_id"), 42);
    // The next e-mail prompt offers the e-mail again.
    answer(0);
    pressLogin();
    EXPECT_EQ(topAlert()->fieldText, "me@x.org");
    // Saved for the next process.
    relaunchProcess();
    EXPECT_FALSE(store().getBoolForKey("loginCheck"));
}

TEST_P(LoginTest, WithNoServerToAskThePlayerIsToldAtOnce) {
    BuildSettings::current().serverUrl.clear();
    show();
    enterCredentials("a@b.c", "pw");
    // The screen may have sent requests to other addresses, so the last one is checked for the
    // game server's page. The test for an empty list comes first because back() needs an element.
    EXPECT_TRUE(transport().started().empty() ||
                transport().started().back().url.find("api.php") == std::string::npos);
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    // No reply is given in this test: the message has to be up as soon as the password is
    // submitted.
    expectAlert("登入失敗", "無法連線到伺服器", {"確定"});
    EXPECT_FALSE(store().getBoolForKey("loginCheck"));
}

TEST_P(LoginTest, ReplyAfterTheScreenWasLeftIsDropped) {
    show();
    enterCredentials("a@b.c", "pw");
    platform::Director::getInstance().replaceScene(platform::Scene::create());
    advance(1.0 / 60);
    // The old scene may be gone, so loginButton() and flow() cannot be used from here on.
    m_screen = nullptr;
    // The request outlives its screen. This reply would have signed the player in had the screen
    // still been there.
    reply(200, R"({"system":{"code":"100"}})");
    EXPECT_FALSE(store().getBoolForKey("loginCheck"));
    EXPECT_TRUE(alerts().empty());
    // The player left the screen that waited: nothing waits on the next one.
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
}

TEST_P(LoginTest, ClearPasswordOfAnEarlierVersionBecomesItsDigest) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    const std::string pwDigest = Digest::sha1Hex("hunter2");
    // The table below keeps pointers into this string and pwDigest, so both must live as long as
    // the table.
    const std::string lower = "e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4";
    const Case cases[] = {
        {"hunter2", pwDigest.c_str()},
        {"E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4", "E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4"},
        {lower.c_str(), nullptr}, // not upper case: taken as a clear password
        {"", ""},
    };
    // Forty upper-case hex digits count as a digest and stay. The same digits in lower case are
    // hashed once more, and an empty password stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store().setStringForKey("password", c.stored);
        clearLog();
        show();
        // A null expectation stands for the digest of whatever was stored.
        const std::string expected = c.expected ? c.expected : Digest::sha1Hex(c.stored);
        EXPECT_EQ(store().getStringForKey("password"), expected);
        EXPECT_FALSE(logMentions("hunter2"));
    }
    // The replacement reached the disk.
    store().setStringForKey("password", "hunter2");
    // Showing the screen is what makes the replacement; the relaunch then reads back what was
    // saved.
    show();
    relaunchProcess();
    EXPECT_EQ(store().getStringForKey("password"), pwDigest);
}

// The last argument names each run after its screen. GoogleTest wants these names unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(BothScreens, LoginTest,
                         ::testing::Values(Screen::MainMenu, Screen::Settings),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return info.param == Screen::MainMenu ? "MainMenu" : "Settings";
                         });

} // namespace
