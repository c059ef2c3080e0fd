// The browser build's files as the server answers them: which variant, type, caching and
// policy each request gets, and that nothing outside the packed folder can be named.
#include "http/StaticSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using pbserver::StaticSite;

namespace {

// The parent folders are created first because an ofstream does not make missing directories, and
// binary mode keeps the bytes exactly as given. The stream is a temporary, so the file is flushed
// and closed before the call returns.
void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Takes the first header with exactly this name, in this letter case. A header that is missing
// gives the same "" as one with an empty value, which is why "" in the tables below can stand for
// "not sent".
std::string header(const StaticSite::Reply& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return {};
}

class StaticSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests apart when they run in parallel processes.
        dir_ = fs::temp_directory_path() /
               ("pb-site-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier process with the same id would otherwise add its
        // files to the site.
        fs::remove_all(dir_);
        put(dir_ / "index.html", "<!doctype html>page");
        // The variants hold different text, not really compressed data, so the body alone shows
        // which file was chosen.
        put(dir_ / "index.html.br", "BR-page");
        put(dir_ / "a/loader.0123456789ab.js", "js plain");
        put(dir_ / "a/loader.0123456789ab.js.br", "js br");
        put(dir_ / "a/loader.0123456789ab.js.gz", "js gz");
        // There is no .br form of this one, so a client that accepts both encodings has to get the
        // gzip form.
        put(dir_ / "a/game.0123456789ab.wasm", "wasm plain");
        put(dir_ / "a/game.0123456789ab.wasm.gz", "wasm gz");
        put(dir_ / "r/bg.abcdefabcdef.png", "png");
        put(dir_ / "r/orphan.abcdefabcdef.png.br", "a variant without its file");
        put(dir_ / "site.json", "{}");
        // This lies beside the folder, not in it, so removing dir_ leaves it behind and TearDown
        // has to delete it by itself.
        put(dir_.parent_path() / (dir_.filename().string() + "-secret.txt"), "secret");
        std::string error;
        // Called once all files are written. A failed ASSERT in SetUp keeps the test body from
        // running, so the tests can use site_ without checking it.
        site_ = StaticSite::load(dir_.string(), error);
        ASSERT_TRUE(site_) << error;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        fs::remove(dir_.parent_path() / (dir_.filename().string() + "-secret.txt"));
    }

    fs::path dir_;
    std::optional<StaticSite> site_;
};

TEST_F(StaticSiteTest, AnswersEachFileWithItsTypeVariantAndCaching) {
    struct Case {
        const char* target;
        const char* acceptEncoding;
        int status;
        const char* type;     // prefix
        const char* body;     // null: no body expected
        const char* encoding; // Content-Encoding, "" for none
        const char* cache;    // Cache-Control
    };
    // Names with a hash may be cached for a year (31536000 = 365 * 86400 seconds), while the page
    // must be revalidated each time because its name stays the same when its content changes. In
    // "br;q=0, gzip;q=0.5" the zero weight refuses Brotli, so the gzip file is expected although a
    // .br file exists.
    const Case cases[] = {
        {"/play/", "gzip, br", 200, "text/html", "BR-page", "br", "no-cache"},
        {"/play/index.html", "", 200, "text/html", "<!doctype html>page", "", "no-cache"},
        {"/play/a/loader.0123456789ab.js", "gzip, deflate, br", 200, "text/javascript", "js br",
         "br", "public, max-age=31536000, immutable"},
        {"/play/a/loader.0123456789ab.js", "gzip", 200, "text/javascript", "js gz", "gzip",
         "public, max-age=31536000, immutable"},
        {"/play/a/loader.0123456789ab.js", "br;q=0, gzip;q=0.5", 200, "text/javascript", "js gz",
         "gzip", "public, max-age=31536000, immutable"},
        {"/play/a/loader.0123456789ab.js", "identity", 200, "text/javascript", "js plain", "",
         "public, max-age=31536000, immutable"},
        {"/play/a/game.0123456789ab.wasm?v=1", "br, gzip", 200, "application/wasm", "wasm gz",
         "gzip", "public, max-age=31536000, immutable"},
        {"/play/r/bg.abcdefabcdef.png", "br", 200, "image/png", "png", "",
         "public, max-age=31536000, immutable"},
        // Names that are not in the table: traversal, the packer's summary, a lone variant,
        // a folder, a file beside the site.
        {"/play/../secret.txt", "", 404, "text/plain", "not found\n", "", "no-store"},
        {"/play/a/../../secret.txt", "", 404, "text/plain", "not found\n", "", "no-store"},
        {"/play/site.json", "", 404, "text/plain", "not found\n", "", "no-store"},
        {"/play/r/orphan.abcdefabcdef.png", "br", 404, "text/plain", "not found\n", "", "no-store"},
        {"/play/a", "", 404, "text/plain", "not found\n", "", "no-store"},
        {"/play/a/loader.0123456789ab.js.br", "", 404, "text/plain", "not found\n", "", "no-store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " with Accept-Encoding: " + c.acceptEncoding);
        const StaticSite::Reply r = site_->answer("GET", c.target, c.acceptEncoding, "");
        EXPECT_EQ(r.status, c.status);
        // rfind with position 0 can match only at the start, so this is a prefix test and
        // parameters such as a charset may follow the type.
        EXPECT_EQ(r.contentType.rfind(c.type, 0), 0u) << r.contentType;
        // The body is dereferenced on the next line, so a null one has to end the test here.
        ASSERT_TRUE(r.body);
        EXPECT_EQ(*r.body, c.body);
        EXPECT_EQ(header(r, "Content-Encoding"), c.encoding);
        EXPECT_EQ(header(r, "Cache-Control"), c.cache);
        // These two are checked for every row, so the 404 replies must carry them as well.
        EXPECT_EQ(header(r, "Content-Security-Policy"), StaticSite::contentSecurityPolicy());
        EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    }
}

TEST_F(StaticSiteTest, RevalidatesRedirectsAndRefusesOtherMethods) {
    const StaticSite::Reply first = site_->answer("GET", "/play/", "br", "");
    const std::string etag = header(first, "ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(header(first, "Vary"), "Accept-Encoding");
    // The same tag for the plain form: it is weak, the content is the same.
    EXPECT_EQ(header(site_->answer("GET", "/play/", "", ""), "ETag"), etag);
    // The last argument is the tag the client already holds. A match must give 304 with a null
    // body, not merely an empty one.
    const StaticSite::Reply again = site_->answer("GET", "/play/", "br", etag);
    EXPECT_EQ(again.status, 304);
    EXPECT_FALSE(again.body);
    // A well-formed tag that is not the page's own must bring the full answer.
    EXPECT_EQ(site_->answer("GET", "/play/", "br", "W/\"0000000000000000\"").status, 200);

    // Without the trailing slash a browser would resolve the page's relative links against "/"
    // instead of "/play/", so the bare name redirects. 308 also keeps the request method.
    const StaticSite::Reply bare = site_->answer("GET", "/play", "", "");
    EXPECT_EQ(bare.status, 308);
    EXPECT_EQ(header(bare, "Location"), "/play/");

    for (const char* m : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        SCOPED_TRACE(m);
        const StaticSite::Reply r = site_->answer(m, "/play/", "", "");
        EXPECT_EQ(r.status, 405);
        EXPECT_EQ(header(r, "Allow"), "GET, HEAD");
    }
    EXPECT_EQ(site_->answer("HEAD", "/play/index.html", "", "").status, 200);
}

// Sharing the first five characters is not enough: "/play" must be followed by the end of the
// text, "/" or "?", which is what separates "/play?x" from "/player".
TEST(StaticSiteTargets, OnlyPlayAndBelowBelongToTheSite) {
    EXPECT_TRUE(StaticSite::isSiteTarget("/play"));
    EXPECT_TRUE(StaticSite::isSiteTarget("/play/"));
    EXPECT_TRUE(StaticSite::isSiteTarget("/play/a/x.js?y"));
    EXPECT_TRUE(StaticSite::isSiteTarget("/play?x"));
    EXPECT_FALSE(StaticSite::isSiteTarget("/player"));
    EXPECT_FALSE(StaticSite::isSiteTarget("/client/drux/api/api.php"));
    EXPECT_FALSE(StaticSite::isSiteTarget("/"));
}

TEST(StaticSiteLoad, AFolderWithoutThePageIsRefused) {
    const fs::path dir =
        fs::temp_directory_path() / ("pb-site-empty-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string error;
    EXPECT_FALSE(StaticSite::load(dir.string(), error));
    // The message has to name the missing file. These checks are EXPECTs, so the folder is removed
    // even when one fails.
    EXPECT_NE(error.find("index.html"), std::string::npos) << error;
    fs::remove_all(dir);
}

} // namespace
