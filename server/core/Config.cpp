/*
 * Builds the server's configuration from four sources, each overriding the one before: build-time
 * defaults, a config file, environment variables and command-line flags. A single table of options
 * serves the last three and the help text, so an entry added there is available in all of them.
 * parseCommandLine first sorts the arguments and holds the flags back, then applies file,
 * environment and flags in that order through each entry's setter. The setters check ranges, and
 * the first refused value ends the parse with nullopt and a message in `error`.
 */
#include "core/Config.h"

#include "core/Numbers.h"

#include <algorithm>
#include <fstream>

#ifndef PB_DEFAULT_DEVICE_ID
#error "PB_DEFAULT_DEVICE_ID must be defined by the build"
#endif
#ifndef PB_DEFAULT_APP_KEY
#error "PB_DEFAULT_APP_KEY must be defined by the build"
#endif
#ifndef PB_DEFAULT_SETTINGS
#error "PB_DEFAULT_SETTINGS must be defined by the build"
#endif

namespace pbserver {
namespace {

// One setting under its three spellings. `set` parses and stores a value; every setter in the
// table leaves the config as it was when it returns false, so a refused value cannot half apply.
struct Option {
    const char* name; // flag "--name", variable "PB_SERVER_NAME", file key "name"
    const char* help;
    std::function<bool(ServerConfig&, const std::string&)> set;
};

// Parses as int64_t whatever T is and checks the range before the cast. The cast itself is
// unchecked, so a caller's `min` and `max` must fit into T. `out` is written on success only.
template <typename T> bool setUnsigned(T& out, const std::string& text, int64_t min, int64_t max) {
    auto v = parseInt64(text);
    if (!v || *v < min || *v > max) return false;
    out = static_cast<T>(*v);
    return true;
}

bool setListen(ServerConfig& c, const std::string& text) {
    // The last colon splits host from port, which leaves the colons of an IPv6 host alone:
    // "[::1]:8080" gives "[::1]" and "8080".
    size_t colon = text.rfind(':');
    // A missing port or an empty host (":8080") is refused; listening on every interface has to be
    // spelled out.
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    // The brackets belong to the HOST:PORT notation, so "[::1]" is stored as "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    uint16_t port = 0;
    if (!setUnsigned(port, text.substr(colon + 1), 0, 65535)) return false;
    // Host and port are stored together, after the port has passed, so a bad port does not leave a
    // new host beside the old port.
    c.listenHost = host;
    c.listenPort = port;
    return true;
}

// Takes 1 to 3600000 ms, an hour. Zero is refused, so a timeout that uses this cannot be switched
// off; min-interval-ms allows 0 and therefore does its own parsing.
bool setMillis(std::chrono::milliseconds& out, const std::string& text) {
    int64_t v = 0;
    if (!setUnsigned(v, text, 1, 3600 * 1000)) return false;
    out = std::chrono::milliseconds(v);
    return true;
}

const std::vector<Option>& options() {
    // Built once, on the first call, and not changed afterwards. findOption returns pointers into
    // it, which parseCommandLine keeps while it reads the other sources. The order of the entries
    // is the order of the help text and of the environment lookups.
    static const std::vector<Option> table = {
        {"listen", "HOST:PORT to listen on (default 127.0.0.1:8080; port 0 picks a free one)",
         setListen},
        {"db", "SQLite database file (default puzzle-battle.db), or postgres://... (with --ranks)",
         [](ServerConfig& c, const std::string& v) { return !v.empty() && (c.dbPath = v, true); }},
        {"ranks", "redis://[:password@]host[:port][/db][?prefix=P] for the ranking (PostgreSQL)",
         [](ServerConfig& c, const std::string& v) {
             // The comma expression stores the value and yields true, so the lambda returns false
             // for an empty value without touching the field. Other text options use the same
             // form.
             return !v.empty() && (c.ranksUrl = v, true);
         }},
        {"settings", "settings document served at /sm/drux.php",
         [](ServerConfig& c, const std::string& v) {
             return !v.empty() && (c.settingsPath = v, true);
         }},
        {"threads", "network threads (default 2)",
         [](ServerConfig& c, const std::string& v) { return setUnsigned(c.threads, v, 1, 256); }},
        {"hash-threads", "password-hashing threads (default: the remaining cores)",
         [](ServerConfig& c, const std::string& v) {
             // Unlike --threads, this accepts 0.
             return setUnsigned(c.hashThreads, v, 0, 256);
         }},
        {"hash-queue", "logins waiting for a hashing thread before new ones are refused",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.hashQueue, v, 1, 1 << 20);
         }},
        {"device-id", "device-id string the game sends as udid",
         [](ServerConfig& c, const std::string& v) { return c.deviceId = v, true; }},
        {"app-key", "app key mixed into the app checksum",
         [](ServerConfig& c, const std::string& v) { return c.appKey = v, true; }},
        {"score-ceiling",
         "highest score accepted, below the one the settings document allows (default 1000000)",
         [](ServerConfig& c, const std::string& v) {
             // INT64_MAX as the upper bound leaves the sign as the one limit: any non-negative
             // number that parses is taken.
             return setUnsigned(c.scoreCeiling, v, 0, INT64_MAX);
         }},
        {"ranking-top", "rows at the top of the ranking list (default 50)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rankingTop, v, 0, 10000);
         }},
        {"ranking-around", "rows shown above and below a player outside the top (default 5)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rankingAround, v, 0, 100);
         }},
        {"argon2-memory-kib", "argon2id memory cost in KiB (default 19456)",
         [](ServerConfig& c, const std::string& v) {
             // The unit is KiB, so the bounds are 8 KiB and 4 << 20 KiB, which is 4 GiB.
             return setUnsigned(c.argon2.memoryKiB, v, 8, 4 << 20);
         }},
        {"argon2-iterations", "argon2id time cost (default 2)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.argon2.iterations, v, 1, 100);
         }},
        {"argon2-parallelism", "argon2id lanes (default 1)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.argon2.parallelism, v, 1, 64);
         }},
        {"login-fail-email-address",
         "failed logins per e-mail from one client address per window before that address is "
         "refused (default 5)",
         [](ServerConfig& c, const std::string& v) {
             // The minimum of 1 means this limit cannot be disabled with 0; new-bests-per-hour is
             // an example of a limit that can.
             return setUnsigned(c.rateLimits.perEmailAddress, v, 1, 1 << 30);
         }},
        {"login-fail-email",
         "failed logins per e-mail from all addresses per window before its attempts are "
         "spaced out (default 5; never refused)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rateLimits.perEmail, v, 1, 1 << 30);
         }},
        {"login-fail-address", "failed logins allowed per client address per window (default 50)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rateLimits.perAddress, v, 1, 1 << 30);
         }},
        {"limiter-entries",
         "entries each limiter table keeps at most; the oldest makes room (default 50000)",
         [](ServerConfig& c, const std::string& v) {
             // At least 16 entries, at most 1 << 24 (16777216).
             return setUnsigned(c.rateLimits.maxEntries, v, 16, 1 << 24);
         }},
        {"new-players-per-minute", "new player ids per client address per minute (default 60)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rateLimits.newPlayersPerMinute, v, 1, 1 << 30);
         }},
        {"min-interval-ms",
         "shortest time between two new bests of a player or two points of a member (default: "
         "the shortest battle the settings document allows, less the margin; 0 turns it off)",
         [](ServerConfig& c, const std::string& v) {
             int64_t ms = 0;
             // Read into a plain integer first, because setUnsigned casts to the type of its
             // target and a chrono duration needs its unit. Zero is valid here and turns the check
             // off.
             if (!setUnsigned(ms, v, 0, 3600 * 1000)) return false;
             c.minInterval = std::chrono::milliseconds(ms);
             return true;
         }},
        {"score-margin-percent",
         "margin on the largest score a battle can give and on the shortest battle (default 25)",
         [](ServerConfig& c, const std::string& v) {
             // Ends at 90: a margin of 100 percent taken off the shortest battle would leave a
             // length of zero.
             return setUnsigned(c.plausibilityMarginPercent, v, 0, 90);
         }},
        {"login-fail-window", "length of the failed-login window in seconds (default 300)",
         [](ServerConfig& c, const std::string& v) {
             int64_t s = 0;
             // From one second to 86400, a day. Seconds here, while the timeouts are given in
             // milliseconds.
             if (!setUnsigned(s, v, 1, 86400)) return false;
             c.rateLimits.window = std::chrono::seconds(s);
             return true;
         }},
        {"read-timeout-ms", "time allowed to receive one request (default 10000)",
         [](ServerConfig& c, const std::string& v) { return setMillis(c.readTimeout, v); }},
        {"idle-timeout-ms", "idle keep-alive connections are closed after this (default 30000)",
         [](ServerConfig& c, const std::string& v) { return setMillis(c.idleTimeout, v); }},
        {"max-connections",
         "open connections at most (default: what the descriptor limit leaves after the "
         "database, logs and threads)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.maxConnections, v, 1, 1 << 24);
         }},
        {"max-connections-per-address",
         "open connections from one client address at most, IPv6 counted by its /64 "
         "(default 64)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.maxConnectionsPerAddress, v, 1, 1 << 24);
         }},
        {"healthz-token",
         "secret (16 characters or more) that shows /healthz's counters to requests with "
         "Authorization: Bearer TOKEN (default: loopback clients only)",
         [](ServerConfig& c, const std::string& v) {
             // The length test also covers the empty value. A refused token is not repeated in the
             // error, which names just the option.
             return v.size() >= 16 && (c.healthzToken = v, true);
         }},
        {"max-header-bytes", "request header size cap (default 8192)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.maxHeaderBytes, v, 512, 1 << 20);
         }},
        {"max-url-bytes", "request target size cap (default 2048)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.maxUrlBytes, v, 64, 1 << 20);
         }},
        {"access-log", "access log: - (standard error), off, or a file (default -)",
         [](ServerConfig& c, const std::string& v) {
             // Stores the word as given: "-" and "off" are not interpreted here, and a file name
             // is not opened, so a bad path does not show up while parsing.
             return !v.empty() && (c.accessLog = v, true);
         }},
        {"web-root", "serve the packed browser build in this folder under /play/ (default: none)",
         [](ServerConfig& c, const std::string& v) { return !v.empty() && (c.webRoot = v, true); }},
        {"trusted-proxy",
         "comma-separated addresses or CIDR ranges of the proxies in front of the server; only "
         "requests from them have their client read from --forwarded-header (default: none)",
         [](ServerConfig& c, const std::string& v) {
             std::string ignored;
             // The reason is dropped because `set` can return no more than a bool; whyRefused
             // parses the value again to get it. A list from a later source replaces the earlier
             // one instead of adding to it.
             return parseTrustedProxies(v, c.clientAddress.trustedProxies, ignored);
         }},
        {"forwarded-header",
         "x-forwarded-for (default) or forwarded: the header the trusted proxies write the "
         "client into (the other one is never read)",
         [](ServerConfig& c, const std::string& v) {
             // Compared exactly, so "Forwarded" with a capital is refused. Rejecting other words
             // keeps a typo from quietly selecting the default header.
             if (v != "x-forwarded-for" && v != "forwarded") return false;
             c.clientAddress.header =
                 v == "forwarded" ? ForwardedHeader::Forwarded : ForwardedHeader::XForwardedFor;
             return true;
         }},
        {"login-ok-per-email",
         "correct logins per e-mail per minute; past it that e-mail is refused until the minute "
         "is over (default 10)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rateLimits.okPerEmail, v, 1, 1 << 30);
         }},
        {"login-remember-hours",
         "an e-mail that logged in from an address skips that address's turns this long "
         "(default 24; 0 never)",
         [](ServerConfig& c, const std::string& v) {
             int64_t h = 0;
             // Up to 8784 hours, which is 366 days.
             if (!setUnsigned(h, v, 0, 24 * 366)) return false;
             c.rateLimits.remember = std::chrono::hours(h);
             return true;
         }},
        {"new-bests-per-minute", "new bests per client address per minute (default 6)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.rateLimits.newBestsPerMinute, v, 1, 1 << 30);
         }},
        {"new-bests-per-hour", "new bests per client address per hour (default 30; 0 no cap)",
         [](ServerConfig& c, const std::string& v) {
             // Zero is allowed and means no hourly cap; the per-minute limit above starts at 1.
             return setUnsigned(c.rateLimits.newBestsPerHour, v, 0, 1 << 30);
         }},
        {"best-history-days",
         "days every accepted best is kept with its client address; then the address is "
         "erased and only the best held at that point stays (default 30)",
         [](ServerConfig& c, const std::string& v) {
             // At least one day, at most 3650; unlike unscored-player-days below, there is no 0
             // for keeping everything.
             return setUnsigned(c.bestHistoryDays, v, 1, 3650);
         }},
        {"unscored-player-days",
         "days an id that has no best may go without a ranking request before it is dropped "
         "(default 7; 0 keeps them)",
         [](ServerConfig& c, const std::string& v) {
             return setUnsigned(c.unscoredPlayerDays, v, 0, 3650);
         }},
        {"sync",
         "full (fsync every commit, default) or normal (survives a crash of the server "
         "but not of the machine)",
         [](ServerConfig& c, const std::string& v) {
             // Any other word is an error rather than a fallback, so a misspelt "normal" does not
             // silently leave full sync on.
             if (v != "full" && v != "normal") return false;
             c.fullSync = v == "full";
             return true;
         }},
    };
    return table;
}

// Why a value was refused, for options whose values are no secret and easily mistyped.
std::string whyRefused(const Option& o, const std::string& value) {
    std::vector<IpRange> ranges;
    std::string why;
    // Runs the parse a second time into a list that is thrown away, just for its message. For
    // every other option the result is empty, and the caller's error then names the setting
    // without its value.
    if (std::string(o.name) == "trusted-proxy" && !parseTrustedProxies(value, ranges, why))
        return ": " + why;
    return {};
}

// Matches the full name without its dashes and returns nullptr for an unknown one; abbreviations
// are not accepted.
const Option* findOption(const std::string& name) {
    for (const auto& o : options())
        if (name == o.name) return &o;
    return nullptr;
}

// "hash-threads" becomes "PB_SERVER_HASH_THREADS": dashes turn into underscores because shells do
// not allow dashes in variable names.
std::string envName(const char* option) {
    std::string name = "PB_SERVER_";
    for (const char* p = option; *p; ++p)
        name.push_back(*p == '-' ? '_' : static_cast<char>(std::toupper(*p)));
    return name;
}

std::string trim(const std::string& s) {
    // '\r' is in the set so that files with Windows line endings work: std::getline leaves it at
    // the end of each line.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Applies each line to `config` as it is read, so a key given twice keeps its last value. On an
// error the lines before it have already taken effect, which does no harm as parseCommandLine then
// discards the whole result.
bool readConfigFile(const std::string& path, ServerConfig& config, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read config file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = trim(line);
        // A '#' starts a comment at the beginning of a line only; after a value it is part of the
        // value.
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        std::string key = trim(line.substr(0, eq));
        // A line without '=' gets a null option, and the test below then stops before it evaluates
        // eq + 1. "config" is not in the table, so one file cannot name another.
        const Option* o = eq == std::string::npos ? nullptr : findOption(key);
        // The value is not echoed back: the line may hold the app key.
        if (!o || !o->set(config, trim(line.substr(eq + 1)))) {
            error = path + ":" + std::to_string(number) + ": bad setting \"" + key + "\"";
            if (o) error += whyRefused(*o, trim(line.substr(eq + 1)));
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            const EnvLookup& env, std::string& error) {
    CommandLine cl;
    // The lowest layer, set before any source is read, so each of these can be overridden by the
    // file, the environment or a flag.
    cl.config.deviceId = PB_DEFAULT_DEVICE_ID;
    cl.config.appKey = PB_DEFAULT_APP_KEY;
    cl.config.settingsPath = PB_DEFAULT_SETTINGS;

    // Split first so the config file (lowest of the explicit sources) is applied first.
    std::vector<std::pair<const Option*, std::string>> flags;
    std::string configFile;
    // Just the starting point: a --config flag found in the loop replaces this path, and a single
    // file is read, not both.
    if (const char* v = env("PB_SERVER_CONFIG")) configFile = v;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything that does not start with "--" is a word, including "-x". A bare "--" is a word
        // as well and does not end the options: flags after it are still read.
        if (a.rfind("--", 0) != 0 || a == "--") {
            cl.words.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        bool inlineValue = false;
        // Splits "--name=value" at the first '=', so the value may contain others.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (name == "help") {
            // Parsing goes on after this, so a later bad option still makes the call fail even
            // when help was asked for.
            cl.help = true;
            continue;
        }
        if (name == "password-stdin") {
            cl.passwordStdin = true;
            continue;
        }
        // The four names spelled out here are not in the table, so a config file cannot set them;
        // of these, only the config path has an environment variable.
        bool known = name == "config" || name == "max-score" || name == "to" || name == "before" ||
                     findOption(name);
        if (!known) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option --" + name + " needs a value";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, so that "--access-log -" works, and
            // advances `i` so that it is not read again as a word.
            value = args[++i];
        }
        if (name == "config") {
            configFile = value;
        } else if (name == "to") {
            auto v = parseInt64(value);
            if (!v || *v < 0) {
                error = "bad value for --to";
                return std::nullopt;
            }
            cl.resetTo = *v;
        } else if (name == "before") {
            // Kept as text; unlike --to and --max-score, the value is not checked here.
            cl.resetBefore = value;
        } else if (name == "max-score") {
            auto v = parseInt64(value);
            if (!v || *v < 0) {
                error = "bad value for --max-score";
                return std::nullopt;
            }
            cl.seedMaxScore = *v;
        } else {
            // Applying the flag now would let the file or the environment overwrite it. findOption
            // cannot return null here, since `known` has been established and the other names are
            // handled above.
            flags.emplace_back(findOption(name), value);
        }
    }
    // An empty path means no file is wanted. A path that was given but cannot be read is an error
    // and does not fall back to the defaults.
    if (!configFile.empty() && !readConfigFile(configFile, cl.config, error)) return std::nullopt;
    for (const auto& o : options()) {
        std::string var = envName(o.name);
        // An unset variable is skipped, but one set to an empty string still reaches the setter:
        // PB_SERVER_DB="" is refused, while an empty PB_SERVER_APP_KEY replaces the default.
        if (const char* v = env(var.c_str()); v && !o.set(cl.config, v)) {
            error = "bad value in " + var;
            error += whyRefused(o, v);
            return std::nullopt;
        }
    }
    // Goes in command-line order, so with "--threads 2 --threads 4" the last one wins. Each value
    // is checked, even one that is overridden later.
    for (const auto& [o, value] : flags) {
        if (!o->set(cl.config, value)) {
            error = std::string("bad value for --") + o->name;
            error += whyRefused(*o, value);
            return std::nullopt;
        }
    }
    return cl;
}

std::string optionsHelp() {
    std::string out;
    for (const auto& o : options()) {
        out += "  --";
        out += o.name;
        const size_t name = std::string(o.name).size();
        // Pads so that the help starts after 26 characters: "db" gets 20 spaces. Names of 20
        // characters or more, such as "login-fail-email-address", get two spaces and run past that
        // column; the comparison also keeps 22 - name from wrapping below zero.
        out += std::string(name + 2 < 22 ? 22 - name : 2, ' ');
        out += o.help;
        out += "\n";
    }
    out += "  --config FILE           settings file of name = value lines\n";
    out += "Each option may also come from PB_SERVER_<NAME> (e.g. PB_SERVER_APP_KEY).\n";
    return out;
}

} // namespace pbserver
