// Signing in from the main menu against the real server: the two prompts, the server's verdict
// in the player's language, and what the game keeps of it.

#include "ServerGameFixture.h"

namespace e2e {
namespace {

struct LoginCase {
    const char* name;
    const char* language; // "1" Chinese, "2" English
    bool rightPassword;
    const char* title;
    const char* message;
    const char* button; // the login button's image afterwards
};

const LoginCase kLoginCases[] = {
    {"ChineseAccepted", "1", true, "登入", "您已經成功登入",
     "20131007_graphic/02_cover/logout_cn.png"},
    {"EnglishAccepted", "2", true, "Login", "You have successfully logged in",
     "20131007_graphic/02_cover/logout_en.png"},
    {"ChineseRefused", "1", false, "登入失敗", "登入電郵或密碼不正確",
     "20131007_graphic/02_cover/login_cn.png"},
    {"EnglishRefused", "2", false, "Login failed", "Incorrect email/password",
     "20131007_graphic/02_cover/login_en.png"},
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginAgainstServer : public ServerGameFixture,
                           public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginAgainstServer, TellsTheVerdictAndKeepsTheSignInOnlyOnSuccess) {
    const LoginCase& c = GetParam();
    startGame({std::string("store set Language string ") + c.language});
    ASSERT_TRUE(game().dump({"advance 2", "tap 160 240", "advance 1.5"}));

    auto told = signIn(kEmail, c.rightPassword ? kPassword : "not the password");
    ASSERT_TRUE(told);
    ASSERT_EQ(told->alerts.size(), 1u);
    EXPECT_EQ(told->alerts[0].title, c.title);
    EXPECT_EQ(told->alerts[0].message, c.message);

    auto after = game().dump({"alert 0", "advance 0.1"});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->alerts.empty());
    EXPECT_EQ(after->storeBool("loginCheck").value_or(false), c.rightPassword);
    EXPECT_EQ(after->storeString("login").value_or(""), kEmail);
    // Only the digest is kept, whatever the verdict.
    const std::string tried = c.rightPassword ? kPassword : "not the password";
    EXPECT_EQ(after->storeString("password").value_or(""), pbserver::sha1Hex(tried));
    EXPECT_EQ(after->screen(), "MainMenuScene");
    EXPECT_TRUE(after->scene.showsImage(c.button));

    // The request went to the server once, with the address percent-encoded.
    const auto& urls = game().sentUrls();
    const auto logins = std::count_if(urls.begin(), urls.end(), [](const std::string& u) {
        return u.find("f=loginDRUX") != std::string::npos;
    });
    EXPECT_EQ(logins, 1);
    // The server writes its access log out as it stops.
    ASSERT_EQ(server().stop(), 0) << server().errors();
    const std::string log = server().accessLog();
    EXPECT_NE(log.find("loginDRUX"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginAgainstServer, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sign-in survives the game: the next launch starts signed in, with the logout button.
TEST_F(ServerGameFixture, SignInIsRememberedByTheNextLaunch) {
    startGame();
    ASSERT_TRUE(game().dump({"advance 2", "tap 160 240", "advance 1.5"}));
    auto told = signIn(kEmail, kPassword);
    ASSERT_TRUE(told);
    ASSERT_EQ(told->alerts.size(), 1u);
    ASSERT_EQ(told->alerts[0].message, "您已經成功登入");
    ASSERT_TRUE(game().dump({"alert 0"}));
    startGame();
    auto menu = game().dump({"advance 2", "tap 160 240", "advance 1.5"});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->storeBool("loginCheck"), true);
    EXPECT_TRUE(menu->scene.showsImage("20131007_graphic/02_cover/logout_cn.png"));
}

} // namespace
} // namespace e2e
