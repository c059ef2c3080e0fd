// session_explore: long walks of the session explorer from the command line.
//
//   session_explore [--seeds FIRST-LAST] [--steps N] [--languages 1,2]
//                   [--sizes 640x960,768x1024,720x1280] [--resources DIR] [--work DIR]
//
// Every seed walks in every language and frame size given. The first broken rule of a walk is
// printed with the script that leads to it (a session regression script); the run goes on with
// the next walk and exits 1 when any walk failed.

#include "SessionExplorer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Cuts a list option into its parts and drops empty ones, so "1,2" and "1,,2," both give "1" and
// "2". Nothing is trimmed: a blank after a comma stays in the part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

// Returns 2 so that main can pass it straight on as the exit status, which keeps a wrong command
// line apart from the 1 of a failed walk.
int usage(const char* why) {
    std::fprintf(stderr,
                 "session_explore: %s\nusage: session_explore [--seeds FIRST-LAST] [--steps N] "
                 "[--languages 1,2] [--sizes WxH,...] [--resources DIR] [--work DIR]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long first = 1, last = 10;
    int steps = 5000;
    std::vector<std::string> languages = {"1", "2"};
    std::vector<std::string> sizes = {"640x960", "768x1024", "720x1280"};
    std::string resources = PB_RESOURCE_ROOT;
    std::string work = "/tmp/pb-session-explore";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // No option stands alone, so a last argument without a value is turned down here before
        // its name is even looked at. That also keeps argv[++i] below argc.
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        const std::string v = argv[++i];
        if (a == "--seeds") {
            // "3-7" walks seeds 3 to 7. In "5" there is no dash: substr(0, npos) takes the whole
            // text and last becomes first, a single seed. Text that is no number reads as 0 and is
            // refused, as is "3-", whose end reads as 0 and lies below 3.
            const auto dash = v.find('-');
            first = std::strtoull(v.substr(0, dash).c_str(), nullptr, 10);
            last = dash == std::string::npos
                       ? first
                       : std::strtoull(v.substr(dash + 1).c_str(), nullptr, 10);
            if (first == 0 || last < first) return usage("--seeds takes FIRST-LAST, from 1");
        } else if (a == "--steps") {
            steps = std::atoi(v.c_str());
            if (steps <= 0) return usage("--steps takes a positive number");
        } else if (a == "--languages") {
            languages = split(v, ',');
        } else if (a == "--sizes") {
            sizes = split(v, ',');
        } else if (a == "--resources") {
            resources = v;
        } else if (a == "--work") {
            work = v;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }

    int failed = 0, walks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long long seed = first; seed <= last; ++seed) {
        for (const std::string& language : languages) {
            for (const std::string& size : sizes) {
                session::ExplorerOptions o;
                o.seed = seed;
                o.steps = steps;
                o.language = language;
                // Sizes are parsed here and not with the options, so a malformed one ends the run
                // when its turn comes.
                if (std::sscanf(size.c_str(), "%dx%d", &o.frameWidth, &o.frameHeight) != 2)
                    return usage(("bad size " + size).c_str());
                const std::string name =
                    "seed" + std::to_string(seed) + "-lang" + language + "-" + size;
                // Each walk has its own directory, such as seed3-lang1-640x960. It is emptied
                // first because the game keeps its data in there, and a walk that began on old
                // data would not repeat.
                o.workDir = std::filesystem::path(work) / name;
                std::filesystem::remove_all(o.workDir);
                o.resources = resources;
                // Lies beside the walk's directory, not in it, so clearing that directory for a
                // repeat leaves the script in place.
                o.failedScript = std::filesystem::path(work) / (name + ".failed.script");
                session::ExplorerResult r = session::SessionExplorer(o).run();
                ++walks;
                if (r.ok) {
                    std::printf("ok   %s: %d steps, %zu screens, %d battles ended, %d launches\n",
                                name.c_str(), r.steps, r.screensSeen.size(), r.battlesEnded,
                                r.launches);
                    // Only a walk that passed is cleared away; after a failure the game's data
                    // stays for a closer look.
                    std::filesystem::remove_all(o.workDir);
                } else {
                    ++failed;
                    std::printf("FAIL %s: %s\n     replay: %s\n", name.c_str(), r.failure.c_str(),
                                r.scriptPath.c_str());
                }
                // Shows each result as soon as its walk ends, even when the output goes to a file
                // or a pipe.
                std::fflush(stdout);
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d of %d walks failed, %.0f s\n", failed, walks, seconds);
    return failed ? 1 : 0;
}
