/*
 * Turns the argument list into either a CommandLine or an error message and acts on neither.
 * parseCommandLine() reads the arguments once from left to right, then checks which options go
 * together, so those checks do not depend on the order they were typed in. The first problem ends
 * the parse. When an option with a value is repeated, the later one wins.
 */
#include "CommandLine.h"

#include "pbcommon/DataFolder.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Writes w and h only on success. For "640x960" the x is at index 3: the first number must end
// exactly there, and the second starts at index 4 and must reach the end of the text.
bool parseSize(const std::string& s, int& w, int& h) {
    size_t x = s.find('x');
    if (x == std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    long lw = std::strtol(s.c_str(), &end, 10);
    // The end test refuses "64ax960", and errno catches values too large for long. A missing
    // number, as in "x960", reads as 0 and falls to the minimum below.
    if (end != s.c_str() + x || errno) return false;
    long lh = std::strtol(s.c_str() + x + 1, &end, 10);
    if (*end != '\0' || errno) return false;
    // A frame must be drawable and leave room for the 320-unit design width.
    if (lw < 64 || lh < 64 || lw > 8192 || lh > 8192) return false;
    w = static_cast<int>(lw);
    h = static_cast<int>(lh);
    return true;
}

} // namespace

const char* commandLineUsage() {
    return "usage: puzzle-battle [--headless] [--data-dir DIR] [--resources DIR] [--seed N]\n"
           "                     [--server URL] [--settings-url URL] [--size WxH]\n"
           "                     [--script FILE|-] [--screenshot FILE.png] [--offline]\n"
           "                     [--then-play] [--verbose] [--replay FILE.rec [--fast]]\n";
}

CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, which lets "-" through for --script, and
        // moves i past it so the loop does not read it as an option. A missing or empty value
        // fails and leaves out unchanged.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            cl.headless = true;
        } else if (a == "--offline") {
            cl.offline = true;
        } else if (a == "--then-play") {
            cl.thenPlay = true;
        } else if (a == "--verbose") {
            cl.verbose = true;
        } else if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--data-dir") {
            if (!value(cl.dataDir)) return {std::nullopt, "--data-dir needs a directory"};
        } else if (a == "--resources") {
            if (!value(cl.resources)) return {std::nullopt, "--resources needs a directory"};
        } else if (a == "--server") {
            if (!value(cl.serverUrl)) return {std::nullopt, "--server needs a URL"};
        } else if (a == "--settings-url") {
            if (!value(cl.settingsUrl)) return {std::nullopt, "--settings-url needs a URL"};
        } else if (a == "--script") {
            if (!value(cl.script)) return {std::nullopt, "--script needs a file name or -"};
        } else if (a == "--fast") {
            cl.fast = true;
        } else if (a == "--replay") {
            if (!value(cl.replay)) return {std::nullopt, "--replay needs a battle record file"};
        } else if (a == "--screenshot") {
            if (!value(cl.screenshot)) return {std::nullopt, "--screenshot needs a file name"};
        } else if (a == "--seed") {
            if (!value(v)) return {std::nullopt, "--seed needs a number"};
            char* end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            // strtoull accepts a minus sign and would turn "-1" into a huge unsigned number, hence
            // the look at the first character, which exists because value() refuses empty text.
            // The other tests catch trailing text such as "12a" and overflow.
            if (*end != '\0' || errno || v[0] == '-')
                return {std::nullopt, "--seed needs a non-negative number, not '" + v + "'"};
            cl.seed = n;
        } else if (a == "--size") {
            if (!value(v) || !parseSize(v, cl.frameWidth, cl.frameHeight))
                return {std::nullopt, "--size needs WxH in pixels (64 to 8192 each), e.g. 640x960"};
            cl.sizeGiven = true;
        } else {
            return {std::nullopt, "unknown argument '" + a + "'"};
        }
    }
    // With --help this check is passed over, so the caller still gets a CommandLine with help set.
    if (cl.thenPlay && (cl.headless || cl.script.empty()) && !cl.help)
        return {std::nullopt, "--then-play needs --script and a window (not --headless)"};
    if (!cl.replay.empty() && !cl.script.empty())
        return {std::nullopt, "--replay plays a record; it takes no --script"};
    // Either a script or a record will do: --headless with --replay passes, --headless alone does
    // not.
    if (cl.headless && cl.script.empty() && cl.replay.empty() && !cl.help)
        return {std::nullopt, "--headless needs --script FILE|-"};
    return {cl, {}};
}

std::string defaultDataDir() {
    return pbcommon::defaultDataFolder();
}
