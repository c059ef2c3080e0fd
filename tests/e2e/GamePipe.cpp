/*
 * Runs the game as a child process and talks to it over two pipes: script lines go to its standard
 * input, and a "dump" line brings back one line of JSON, which parseDump() turns into plain
 * structures. start() must succeed before anything can be sent. dump() sends, reads and parses,
 * and also gathers logs, sounds and request addresses over the whole run. finish() closes the
 * input and collects the exit status, while the destructor kills a game that is still running.
 */
#include "GamePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A missing key and a value of another type both give an empty string. The value passed in must
// itself be a JSON object, since FindMember requires one.
std::string str(const rapidjson::Value& obj, const char* key) {
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

double num(const rapidjson::Value& obj, const char* key, double fallback) {
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : fallback;
}

std::vector<std::string> strings(const rapidjson::Value& obj, const char* key) {
    std::vector<std::string> out;
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsArray()) return out;
    for (const auto& v : it->value.GetArray())
        if (v.IsString()) out.emplace_back(v.GetString());
    return out;
}

// Builds the subtree recursively. Absent fields get neutral values, scale 1 and tag -1, so a dump
// may leave them out, and anything but an object becomes a default node.
DumpNode toNode(const rapidjson::Value& v) {
    DumpNode n;
    if (!v.IsObject()) return n;
    n.cls = str(v, "class");
    n.image = str(v, "image");
    n.text = str(v, "text");
    n.x = num(v, "x", 0);
    n.y = num(v, "y", 0);
    n.wx = num(v, "wx", 0);
    n.wy = num(v, "wy", 0);
    n.scaleX = num(v, "scaleX", 1);
    n.scaleY = num(v, "scaleY", 1);
    n.z = static_cast<int>(num(v, "z", 0));
    n.tag = static_cast<int>(num(v, "tag", -1));
    if (auto it = v.FindMember("visible"); it != v.MemberEnd() && it->value.IsBool())
        n.visible = it->value.GetBool();
    if (auto it = v.FindMember("enabled"); it != v.MemberEnd() && it->value.IsBool())
        n.enabled = it->value.GetBool();
    if (auto it = v.FindMember("children"); it != v.MemberEnd() && it->value.IsArray())
        for (const auto& c : it->value.GetArray())
            n.children.push_back(toNode(c));
    return n;
}

// Polls every 5 ms, as waitpid has no time limit of its own. The result is the exit code, or -1 if
// the child was ended by a signal, could not be waited for or ran out of time.
int waitStatus(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (Clock::now() > deadline) {
            // After the kill the child still has to be waited for, or it would remain as a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// Visits a node before its children, and children in order. all() and images() inherit this order.
void DumpNode::walk(const std::function<void(const DumpNode&)>& visit) const {
    visit(*this);
    for (const DumpNode& c : children)
        c.walk(visit);
}

// Depth first, so a match deep in the first child wins over the second child itself. The pointer
// refers into this tree and is valid only as long as the tree is.
const DumpNode* DumpNode::find(const std::string& wanted) const {
    if (cls == wanted) return this;
    for (const DumpNode& c : children)
        if (const DumpNode* hit = c.find(wanted)) return hit;
    return nullptr;
}

// The pointers refer to nodes of this tree, so the dump must outlive the result. Calling this on a
// temporary dump leaves them dangling.
std::vector<const DumpNode*> DumpNode::all(const std::function<bool(const DumpNode&)>& pred) const {
    std::vector<const DumpNode*> out;
    walk([&](const DumpNode& n) {
        if (pred(n)) out.push_back(&n);
    });
    return out;
}

std::vector<std::string> DumpNode::images() const {
    std::vector<std::string> out;
    walk([&](const DumpNode& n) {
        if (!n.image.empty()) out.push_back(n.image);
    });
    return out;
}

bool DumpNode::showsImage(const std::string& wanted) const {
    return !all([&](const DumpNode& n) { return n.image == wanted; }).empty();
}

// The screen is named by the class of the scene's first child. An empty scene gives "Scene", and a
// root of another class gives its own name.
std::string Dump::screen() const {
    if (scene.cls != "Scene") return scene.cls;
    return scene.children.empty() ? "Scene" : scene.children.front().cls;
}

// An absent key and a value stored as another kind both give nullopt, so an integer 0 is not
// mistaken for a missing entry. The string and bool readers do the same.
std::optional<long long> Dump::storeInt(const std::string& key) const {
    auto it = store.find(key);
    if (it == store.end() || it->second.kind != "int") return std::nullopt;
    return it->second.number;
}

std::optional<std::string> Dump::storeString(const std::string& key) const {
    auto it = store.find(key);
    if (it == store.end() || it->second.kind != "string") return std::nullopt;
    return it->second.text;
}

std::optional<bool> Dump::storeBool(const std::string& key) const {
    auto it = store.find(key);
    if (it == store.end() || it->second.kind != "bool") return std::nullopt;
    return it->second.flag;
}

const DumpAlert* Dump::alertTitled(const std::string& title) const {
    for (const DumpAlert& a : alerts)
        if (a.title == title) return &a;
    return nullptr;
}

// Only text that is not a JSON object counts as failure. Missing or mistyped fields keep their
// defaults. The error text quotes at most 200 characters of the line.
std::optional<Dump> parseDump(const std::string& line, std::string* error) {
    rapidjson::Document doc;
    doc.Parse(line.c_str(), line.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        if (error) *error = "not a JSON object: " + line.substr(0, 200);
        return std::nullopt;
    }
    Dump d;
    d.time = num(doc, "time", 0);
    d.sceneNumber = static_cast<long long>(num(doc, "sceneNumber", 0));
    if (auto it = doc.FindMember("scene"); it != doc.MemberEnd()) d.scene = toNode(it->value);
    if (auto it = doc.FindMember("outgoingScene"); it != doc.MemberEnd())
        d.outgoing = toNode(it->value);
    if (auto it = doc.FindMember("store"); it != doc.MemberEnd() && it->value.IsObject()) {
        for (const auto& m : it->value.GetObject()) {
            StoreValue v;
            v.kind = str(m.value, "kind");
            if (auto val = m.value.FindMember("value"); val != m.value.MemberEnd()) {
                // Only the member that fits the JSON type is filled, and kind tells the store
                // readers which one to use. A number with a fraction is not an Int64, so it leaves
                // number at its default.
                if (val->value.IsString()) v.text = val->value.GetString();
                if (val->value.IsInt64()) v.number = val->value.GetInt64();
                if (val->value.IsBool()) v.flag = val->value.GetBool();
            }
            d.store[m.name.GetString()] = v;
        }
    }
    if (auto it = doc.FindMember("alerts"); it != doc.MemberEnd() && it->value.IsArray()) {
        for (const auto& a : it->value.GetArray()) {
            DumpAlert alert;
            alert.title = str(a, "title");
            alert.message = str(a, "message");
            alert.buttons = strings(a, "buttons");
            // The kind of field is filled only for an alert that has an input field.
            if (auto f = a.FindMember("field"); f != a.MemberEnd() && f->value.IsObject())
                alert.fieldKind = str(f->value, "kind");
            d.alerts.push_back(alert);
        }
    }
    if (auto it = doc.FindMember("busy"); it != doc.MemberEnd() && it->value.IsBool())
        d.busy = it->value.GetBool();
    d.log = strings(doc, "log");
    d.sounds = strings(doc, "sounds");
    if (auto it = doc.FindMember("requests"); it != doc.MemberEnd() && it->value.IsArray())
        for (const auto& r : it->value.GetArray())
            d.requestUrls.push_back(str(r, "url"));
    if (auto it = doc.FindMember("misses"); it != doc.MemberEnd() && it->value.IsArray())
        for (const auto& m : it->value.GetArray())
            d.misses.push_back({str(m, "kind"), str(m, "name")});
    return d;
}

// The error file is named from the member because the parameter has been moved from by then, so
// m_dataDir must be declared before m_errFile. It lies beside the data directory, not in it: "run"
// gives "run.stderr".
GamePipe::GamePipe(std::filesystem::path dataDir, std::vector<std::string> args)
    : m_dataDir(std::move(dataDir)), m_errFile(m_dataDir.string() + ".stderr"),
      m_args(std::move(args)) {}

GamePipe::~GamePipe() {
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
    // finish() sets the pid to -1 once the child is reaped, so this cannot signal an unrelated
    // process that got the same number. The wait after the kill leaves no zombie behind.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

std::string GamePipe::binary() {
    return PB_GAME_BINARY;
}

bool GamePipe::start() {
    std::filesystem::create_directories(m_dataDir);
    std::vector<std::string> args = {binary(),           "--headless", "--data-dir",
                                     m_dataDir.string(), "--script",   "-"};
    // The caller's arguments follow the fixed ones.
    args.insert(args.end(), m_args.begin(), m_args.end());
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Errors go to a file rather than a third pipe, so nobody has to drain them and a
        // talkative game cannot block on a full pipe.
        int err = open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
        // The child must give up its copy of in[1] in particular. While any write end is open, it
        // would not see the end of its input when the parent closes its own.
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        // argv points into the strings of args, which must stay untouched until execv. The list
        // has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the parent. start() has no way to report this, so it shows up as status 127 from
        // finish().
        _exit(127);
    }
    // The parent closes the child's ends. If it kept out[1] open, reading would not report the end
    // of output after the game exits.
    close(in[0]);
    close(out[1]);
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    // A game that dies early must fail the test, not kill it with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

bool GamePipe::send(const std::vector<std::string>& lines) {
    if (m_in < 0) return false;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    size_t done = 0;
    // A pipe may take only part of the text, so writing goes on from where it stopped. A signal
    // merely repeats the call, while a closed pipe gives false, as SIGPIPE is ignored.
    while (done < text.size()) {
        ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Bytes after the newline wait in m_pending for the next call: reading "a\nb" returns "a" and
// keeps "b". Timeout, end of output and a read error all give nullopt.
std::optional<std::string> GamePipe::readLine(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (true) {
        if (auto nl = m_pending.find('\n'); nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        // Worked out anew on each round, so the limit covers the whole call and not each piece of
        // a line. Less than a whole millisecond counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_out < 0) return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the game has closed its output, and anything still without a newline is
        // not returned as a line.
        if (n <= 0) return std::nullopt;
        m_pending.append(buf, static_cast<size_t>(n));
    }
}

// Sends the lines and the dump request in one go, so the reply shows the state after those lines
// have run.
std::optional<Dump> GamePipe::dump(const std::vector<std::string>& lines) {
    std::vector<std::string> all = lines;
    all.emplace_back("dump");
    if (!send(all)) return std::nullopt;
    std::optional<std::string> line = readLine(std::chrono::seconds(20));
    if (!line) return std::nullopt;
    std::optional<Dump> d = parseDump(*line);
    if (d) {
        // Kept across dumps so that a caller can still find a sound or log line reported by an
        // earlier one.
        m_logged.insert(m_logged.end(), d->log.begin(), d->log.end());
        m_sounds.insert(m_sounds.end(), d->sounds.begin(), d->sounds.end());
        m_urls.insert(m_urls.end(), d->requestUrls.begin(), d->requestUrls.end());
    }
    return d;
}

// The first look advances nothing; after that, step runs before each new dump. The last dump is
// returned even if the condition was not met in time, so callers must check it themselves. nullopt
// means the game gave no readable dump.
std::optional<Dump> GamePipe::waitFor(const std::function<bool(const Dump&)>& done,
                                      const std::string& step, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::optional<Dump> d = dump();
    while (d && !done(*d) && Clock::now() < deadline) {
        // The server answers in real time while the game's clock is virtual: give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        d = dump({step});
    }
    return d;
}

int GamePipe::finish() {
    if (m_in >= 0) {
        // Closing the input ends the script, which is the game's cue to exit.
        close(m_in);
        m_in = -1;
    }
    // A second call returns the remembered status, since a child can be waited for only once.
    // Without a started game the result is -1.
    if (m_status) return *m_status;
    if (m_pid <= 0) return -1;
    // Drain what is left so a last write cannot block the exit.
    while (readLine(std::chrono::milliseconds(50))) {
    }
    m_status = waitStatus(m_pid, std::chrono::seconds(20));
    m_pid = -1;
    return *m_status;
}

// A file that cannot be opened gives an empty string, the same as a game that wrote no errors.
std::string GamePipe::errors() const {
    std::ifstream in(m_errFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace e2e
