#pragma once

// The real game binary, headless, played through its pipes: script lines go in on standard
// input, one JSON dump a line comes back on standard output. Standard error goes to a file so
// a chatty game can never block on it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One node of a dumped scene tree (fields the dump leaves out read as their defaults).
struct DumpNode {
    std::string cls;
    std::string image;
    std::string text;
    double x = 0, y = 0, wx = 0, wy = 0;
    double scaleX = 1, scaleY = 1;
    int z = 0;
    int tag = -1;
    bool visible = true;
    std::optional<bool> enabled;
    std::vector<DumpNode> children;

    // This node and every node below it, depth first.
    void walk(const std::function<void(const DumpNode&)>& visit) const;
    // The first node (depth first, this one included) of that class, or null.
    const DumpNode* find(const std::string& cls) const;
    std::vector<const DumpNode*> all(const std::function<bool(const DumpNode&)>& pred) const;
    // Every image shown at or below this node.
    std::vector<std::string> images() const;
    bool showsImage(const std::string& image) const;
};

struct DumpAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::string fieldKind; // "", "plain" or "masked"
};

struct StoreValue {
    std::string kind; // "string", "int" or "bool"
    std::string text;
    long long number = 0;
    bool flag = false;
};

struct AssetMissEntry {
    std::string kind;
    std::string name;
};

struct Dump {
    double time = 0;
    long long sceneNumber = 0; // scenes started so far: a rebuilt screen has a new number
    DumpNode scene;
    std::optional<DumpNode> outgoing; // the scene leaving during a transition
    std::map<std::string, StoreValue> store;
    std::vector<DumpAlert> alerts;
    bool busy = false;
    std::vector<std::string> log, sounds, requestUrls;
    std::vector<AssetMissEntry> misses;

    // The game class on screen: the scene's own, or that of the layer it holds.
    std::string screen() const;
    std::optional<long long> storeInt(const std::string& key) const;
    std::optional<std::string> storeString(const std::string& key) const;
    std::optional<bool> storeBool(const std::string& key) const;
    const DumpAlert* alertTitled(const std::string& title) const;
};

// Parses one dump line; nullopt (and `error` set) when it is not a dump.
std::optional<Dump> parseDump(const std::string& line, std::string* error = nullptr);

class GamePipe {
  public:
    // `dataDir` is the game's private storage; `args` come after the headless and script ones
    // (e.g. --seed, --server, --resources).
    GamePipe(std::filesystem::path dataDir, std::vector<std::string> args);
    ~GamePipe();
    GamePipe(const GamePipe&) = delete;
    GamePipe& operator=(const GamePipe&) = delete;

    [[nodiscard]] bool start();
    // Writes script lines (each gets its newline).
    bool send(const std::vector<std::string>& lines);
    // Writes `lines` and a dump command, then reads the dump (nullopt when the game ended or
    // said nothing for 20 s of real time).
    std::optional<Dump> dump(const std::vector<std::string>& lines = {});
    // Repeats `step` and a dump until `done` holds or `limit` of real time passes; the last
    // dump either way (nullopt when the game stopped answering).
    std::optional<Dump> waitFor(const std::function<bool(const Dump&)>& done,
                                const std::string& step = "advance 0.05",
                                std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Closes the script and waits for the exit; its status, or -1 when killed or stuck. Later
    // calls give the same status again.
    int finish();

    // Everything the game wrote on standard error so far, and every log line its dumps carried.
    std::string errors() const;
    const std::vector<std::string>& loggedLines() const { return m_logged; }
    const std::vector<std::string>& playedSounds() const { return m_sounds; }
    const std::vector<std::string>& sentUrls() const { return m_urls; }
    const std::filesystem::path& dataDir() const { return m_dataDir; }

    static std::string binary();

  private:
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    std::filesystem::path m_dataDir;
    std::filesystem::path m_errFile;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    std::optional<int> m_status;
    std::vector<std::string> m_logged, m_sounds, m_urls;
};

} // namespace e2e
