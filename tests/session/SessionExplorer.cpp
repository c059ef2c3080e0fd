#include "SessionExplorer.h"

#include "BattlePlay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace session {

using e2e::Dump;
using e2e::DumpNode;

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool isGameServer(const std::string& url) {
    return contains(url, "/api.php");
}

std::string fmt(double v) {
    std::ostringstream s;
    s.precision(6);
    s << v;
    return s.str();
}

std::string tapAt(const char* verb, double x, double y) {
    return std::string(verb) + " " + fmt(x) + " " + fmt(y);
}

// Menu items a player can see and press: enabled, and visible with every node above them.
void pressable(const DumpNode& n, bool visible, std::vector<const DumpNode*>& out) {
    const bool shown = visible && n.visible;
    if (!shown) return;
    if (n.cls == "MenuItem" && n.enabled.value_or(true)) out.push_back(&n);
    for (const DumpNode& c : n.children)
        pressable(c, shown, out);
}

std::string describe(const Dump& d) {
    std::ostringstream s;
    s << "screen " << d.screen() << " (scene " << d.sceneNumber << ") at " << d.time << " s";
    if (!d.alerts.empty()) {
        s << ", alerts:";
        for (const auto& a : d.alerts)
            s << " [" << a.title << "]";
    }
    s << (d.busy ? ", busy" : ", not busy");
    return s.str();
}

// What a player types into a prompt: addresses good and bad, nothing, very long, other
// scripts, and text that would break a query string if it were not encoded.
const char* const kTyped[] = {
    "",
    "walker@example.com",
    "a password",
    "not an address",
    "me+you&f=addGamePoints@example.com",
    "名字@例子.中国",
    "%00%0a\\\"'",
    "                ",
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx@example.com"};

// The screens whose back key leads to the main menu (the battle's opens its pause overlay, the
// intro ignores it, the menu asks whether to quit).
bool screensWithBackProbe(const std::string& screen) {
    return screen == "SettingScene" || screen == "RankingScene" ||
           screen == "CollectionGalleryScene" || screen == "BossInfoScene";
}

} // namespace

const std::vector<std::string>& gameScreens() {
    static const std::vector<std::string> screens = {
        "introScene",    "MainMenuScene",          "SettingScene", "RankingScene",
        "BossInfoScene", "CollectionGalleryScene", "GameLayer"};
    return screens;
}

SessionExplorer::SessionExplorer(ExplorerOptions options)
    : m_options(std::move(options)),
      m_random(m_options.seed * 0x9E3779B97F4A7C15ull +
               std::hash<std::string>{}(m_options.language + std::to_string(m_options.frameWidth) +
                                        "x" + std::to_string(m_options.frameHeight))) {}

double SessionExplorer::uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(m_random);
}

int SessionExplorer::pick(int n) {
    return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_random);
}

bool SessionExplorer::chance(double p) {
    return uniform(0, 1) < p;
}

bool SessionExplorer::fault(const std::string& what, const Dump* d) {
    if (!m_result.ok) return false;
    m_result.ok = false;
    std::ostringstream s;
    s << "step " << m_result.steps << " (seed " << m_options.seed << ", language "
      << m_options.language << ", " << m_options.frameWidth << "x" << m_options.frameHeight
      << ", launch " << m_result.launches << "): " << what;
    if (d) s << "\n  on " << describe(*d);
    if (m_game) {
        const std::string err = m_game->errors();
        s << "\n  the game's last words: " << err.substr(err.size() > 1500 ? err.size() - 1500 : 0);
    }
    m_result.failure = s.str();

    std::filesystem::path file = m_options.failedScript.empty()
                                     ? m_options.workDir / "failed.script"
                                     : m_options.failedScript;
    std::ofstream out(file);
    out << "# Found by the session explorer: " << what << "\n";
    if (m_result.launches > 1)
        out << "# (the walk had launched the game " << m_result.launches
            << " times; this is the last launch, on the data the earlier ones left)\n";
    out << "#! seed " << m_options.seed << "\n#! size " << m_options.frameWidth << "x"
        << m_options.frameHeight << "\n";
    for (const std::string& line : m_script)
        out << line << "\n";
    m_result.scriptPath = file.string();
    return false;
}

bool SessionExplorer::launch() {
    if (m_game) {
        const int status = m_game->finish();
        if (status != 0)
            return fault("the game exited with status " + std::to_string(status), nullptr);
    }
    ++m_result.launches;
    m_pending.clear();
    m_script.clear();
    m_background = false;
    m_quitAnswered = false;
    m_game = std::make_unique<e2e::GamePipe>(
        m_options.workDir / "data",
        std::vector<std::string>{
            "--offline", "--seed", std::to_string(m_options.seed + m_result.launches), "--size",
            std::to_string(m_options.frameWidth) + "x" + std::to_string(m_options.frameHeight),
            "--resources", m_options.resources.string()});
    if (!m_game->start()) return fault("the game did not start", nullptr);
    std::vector<std::string> lines;
    if (m_result.launches == 1) lines.push_back("store set Language string " + m_options.language);
    lines.push_back("launch");
    return act(lines, 0.5);
}

ExplorerResult SessionExplorer::run() {
    std::filesystem::create_directories(m_options.workDir);
    // The settings download of the first run: the packaged document, or one with short rounds
    // so that the walk sees more battles end.
    m_settingsReply =
        e2e::writeSettings(m_options.workDir / "settings.json",
                           chance(0.5) ? std::map<std::string, std::string>{}
                                       : std::map<std::string, std::string>{{"TIME", "12"}});
    if (!launch()) return m_result;
    while (m_result.ok && m_result.steps < m_options.steps) {
        ++m_result.steps;
        if (!step()) break;
    }
    if (m_result.ok && m_game) {
        const int status = m_game->finish();
        if (status != 0) fault("the game exited with status " + std::to_string(status), nullptr);
    }
    return m_result;
}

std::string SessionExplorer::replyFor(const Pending& p) {
    const std::string& url = p.url;
    const bool good = p.answer != Pending::Answer::Fail;
    if (!good) {
        static const char* const fails[] = {"http fail", "http reply 500 {\"error\":\"down\"}",
                                            "http reply 404 not here", "http reply 200 <html>"};
        return fails[pick(4)];
    }
    if (!isGameServer(url))
        return chance(0.8) ? "http reply 200 " + m_settingsReply : "http reply 200 {broken";
    if (contains(url, "f=loginDRUX")) {
        static const char* const replies[] = {
            R"(http reply 200 {"system":{"code":"100","message":"ok"}})",
            R"(http reply 200 {"system":{"code":100}})",
            R"(http reply 200 {"system":{"code":"101"}})", R"(http reply 200 {"system":{}})",
            R"(http reply 200 ["not","an","object"])"};
        // Accepted half of the time, then refused, empty or not even an object.
        static const int weights[] = {3, 2, 2, 2, 1};
        return replies[std::discrete_distribution<int>(std::begin(weights),
                                                       std::end(weights))(m_random)];
    }
    if (contains(url, "&ref=drux")) {
        std::ostringstream s;
        const int rows = pick(14);
        s << R"(http reply 200 {"ranking":[)";
        for (int i = 0; i < rows; ++i) {
            s << (i ? "," : "") << R"({"ranking":")" << i + 1 << R"(","id":")" << 1 + pick(500)
              << R"(","point":")" << 1000 - i * 7 << R"("})";
        }
        static const char* const selves[] = {
            R"({"ranking":"3","id":"31","point":"850"})", R"({"ranking":"0","id":"0","point":"0"})",
            R"({"ranking":"1","id":"99999999999","point":"-5"})",
            R"({"ranking":"x","id":"7","point":"1"})", R"("nobody")"};
        s << R"(],"self":)" << selves[pick(5)] << "}";
        return s.str();
    }
    return chance(0.7) ? R"(http reply 200 {"ok":1})" : "http reply 503 busy";
}

std::vector<std::string> SessionExplorer::answerRequests(const Dump& d) {
    std::vector<std::string> lines;
    // The offline transport answers the oldest request first, so a reply held back for later
    // holds back the ones behind it too (a slow server).
    while (!m_pending.empty()) {
        Pending& p = m_pending.front();
        if (p.answer == Pending::Answer::Late) {
            if (d.sceneNumber == p.scene) break;
        } else if (p.waitSteps-- > 0) {
            break;
        }
        lines.push_back(replyFor(p));
        if (p.answer == Pending::Answer::Late)
            ++m_result.repliesLate;
        else if (p.answer == Pending::Answer::Fail)
            ++m_result.repliesFailed;
        else
            ++m_result.repliesGood;
        m_pending.erase(m_pending.begin());
    }
    return lines;
}

std::vector<std::string> SessionExplorer::answerAlert(const Dump& d) {
    const e2e::DumpAlert& top = d.alerts.back();
    const int buttons = std::max<int>(1, static_cast<int>(top.buttons.size()));
    // The first button mostly: that is where the flows go on.
    int index = chance(0.7) ? 0 : pick(buttons);
    // Leaving the game now and then (a new launch carries on), not at every question.
    if (top.title == "退出遊戲") index = chance(0.15) ? 0 : 1;
    std::string line = "alert " + std::to_string(index);
    if (!top.fieldKind.empty()) {
        const int n = static_cast<int>(sizeof kTyped / sizeof kTyped[0]);
        const std::string text =
            kTyped[chance(0.5) ? (top.fieldKind == "masked" ? 2 : 1) : pick(n)];
        if (!text.empty()) line += " " + text;
    }
    if (top.title == "退出遊戲" && index == 0) m_quitAnswered = true;
    ++m_result.alertsAnswered;
    return {line};
}

std::vector<std::string> SessionExplorer::tapAButton(const Dump& d) {
    std::vector<const DumpNode*> items;
    pressable(d.scene, true, items);
    if (items.empty()) return {};
    const DumpNode* item = items[pick(static_cast<int>(items.size()))];
    return {tapAt("tap", item->wx, item->wy)};
}

std::vector<std::string> SessionExplorer::swapTiles(const Dump& d) {
    e2e::Board board = e2e::boardOf(d);
    if (board.empty()) return {};
    if (chance(0.5)) {
        if (auto best = e2e::bestSwap(board))
            return {tapAt("tap", best->first.wx, best->first.wy),
                    tapAt("tap", best->second.wx, best->second.wy)};
    }
    // Any neighbours, by a drag: most such swaps match nothing and go back.
    auto it = board.begin();
    std::advance(it, pick(static_cast<int>(board.size())));
    const int dc = chance(0.5) ? (chance(0.5) ? 1 : -1) : 0;
    const int dr = dc == 0 ? (chance(0.5) ? 1 : -1) : 0;
    auto other = board.find({it->first.first + dc, it->first.second + dr});
    if (other == board.end()) return {tapAt("tap", it->second.wx, it->second.wy)};
    return {tapAt("down", it->second.wx, it->second.wy),
            tapAt("move", other->second.wx, other->second.wy),
            tapAt("up", other->second.wx, other->second.wy)};
}

bool SessionExplorer::backToTheMenu() {
    // From every screen but the battle (whose back key opens its pause overlay) and the intro
    // (which ignores it) a few back keys reach the main menu; an open alert takes one of them.
    for (int press = 0; press < 3; ++press) {
        if (!act({"key back"}, 0.5)) return false;
        if (m_last && m_last->screen() == "MainMenuScene") return true;
    }
    return fault("three back keys did not reach the main menu", m_last ? &*m_last : nullptr);
}

bool SessionExplorer::act(std::vector<std::string> lines, double advanceSeconds) {
    lines.push_back("advance " + fmt(advanceSeconds));
    for (const std::string& l : lines)
        m_script.push_back(l);
    m_script.push_back("dump");
    std::optional<Dump> d = m_game->dump(lines);
    if (!d) {
        if (m_quitAnswered) {
            // The player asked to leave: a new launch on the same data carries the session on.
            m_last.reset();
            return launch();
        }
        return fault("the game stopped answering", m_last ? &*m_last : nullptr);
    }
    if (m_quitAnswered) return fault("the quit question's first button did not end the game", &*d);
    // Requests sent during this step belong to the screen that is now on show (a new screen's
    // request goes out while it is being built).
    for (const std::string& url : d->requestUrls) {
        Pending p;
        p.url = url;
        p.scene = d->sceneNumber;
        const double r = uniform(0, 1);
        p.answer = r < 0.25  ? Pending::Answer::Late
                   : r < 0.5 ? Pending::Answer::Fail
                             : Pending::Answer::Good;
        p.waitSteps = chance(0.6) ? 0 : 1 + pick(4);
        m_pending.push_back(p);
    }
    const std::string screen = d->screen();
    if (std::find(m_result.screensSeen.begin(), m_result.screensSeen.end(), screen) ==
        m_result.screensSeen.end())
        m_result.screensSeen.push_back(screen);
    for (const std::string& s : d->sounds)
        if (s == e2e::kWinSound || s == e2e::kLoseSound) ++m_result.battlesEnded;
    m_last = std::move(d);
    return check(*m_last);
}

bool SessionExplorer::check(const Dump& d) {
    if (!d.misses.empty())
        return fault("asset miss: " + d.misses.front().kind + " " + d.misses.front().name, &d);
    const auto& screens = gameScreens();
    if (std::find(screens.begin(), screens.end(), d.screen()) == screens.end())
        return fault("not one of the game's screens: " + d.screen(), &d);
    if (d.alerts.size() > 1)
        return fault(std::to_string(d.alerts.size()) + " alerts open at once", &d);
    // The busy indicator shows exactly while a request of the screen on show is under way.
    // During a slide-in both screens are still alive, so the rule waits for its end.
    if (!d.outgoing) {
        bool waiting = false;
        for (const Pending& p : m_pending)
            waiting = waiting || (isGameServer(p.url) && p.scene == d.sceneNumber);
        if (d.busy && !waiting)
            return fault("the busy indicator is on with no request of this screen in flight", &d);
        if (!d.busy && waiting)
            return fault("a request of this screen is in flight and the busy indicator is off", &d);
    }
    return true;
}

bool SessionExplorer::step() {
    const Dump& d = *m_last;
    std::vector<std::string> lines;
    const bool battle = d.screen() == "GameLayer";
    double advance = uniform(0.05, 0.8);

    if (m_background) {
        if (chance(0.7)) {
            lines.push_back("foreground");
            m_background = false;
        } else {
            advance = uniform(1, 20);
        }
    } else if (!d.alerts.empty()) {
        const double r = uniform(0, 1);
        if (r < 0.85) {
            for (std::string& l : answerAlert(d))
                lines.push_back(l);
        } else if (r < 0.93) {
            lines.push_back("key back"); // dismisses it
        } else if (r < 0.96) {
            lines.push_back("key menu");
        } else {
            advance = uniform(1, 5);
        }
    } else {
        enum { Swap, Button, AnyTap, Back, Menu, Background, Probe, Wait };
        // A battle mostly plays and waits for its rounds to end; the other screens are pressed.
        static const int inBattle[] = {40, 14, 5, 3, 1, 3, 0, 34};
        static const int elsewhere[] = {0, 62, 8, 8, 2, 4, 4, 12};
        const int* w = battle ? inBattle : elsewhere;
        const int what = std::discrete_distribution<int>(w, w + 8)(m_random);
        std::vector<std::string> action;
        if (what == Swap) {
            action = swapTiles(d);
        } else if (what == Button) {
            action = tapAButton(d);
        } else if (what == AnyTap) {
            const double h = 320.0 * m_options.frameHeight / m_options.frameWidth;
            action = {tapAt("tap", uniform(0, 320), uniform(0, h))};
        } else if (what == Back) {
            action = {"key back"};
        } else if (what == Menu) {
            action = {"key menu"};
        } else if (what == Background) {
            action = {"background"};
            m_background = true;
        } else if (what == Probe && screensWithBackProbe(d.screen())) {
            return backToTheMenu();
        } else {
            advance = battle ? uniform(2, 25) : uniform(1, 6);
        }
        for (std::string& l : action)
            lines.push_back(l);
    }
    // Replies reach the game at its next frame, and a game in the background runs none: the
    // server answers only while it is in front (the replies then wait in the client).
    if (!m_background) {
        std::vector<std::string> replies = answerRequests(d);
        lines.insert(lines.begin(), replies.begin(), replies.end());
    }
    return act(lines, advance);
}

} // namespace session
