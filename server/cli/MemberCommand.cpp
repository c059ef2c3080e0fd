/*
 * Carries out the one-shot commands for managing members, timing the password hash and filling the
 * storage with players. Commands that use the storage check the form of their words before opening
 * it. A password goes from terminal or pipe through its SHA-1 digest into the argon2 hasher, and
 * what reaches the storage is that hash, not the password. The exit code is 0 when the work is
 * done, 1 when it failed and 2 for wrong usage; results go to stdout and errors to stderr.
 */
#include "cli/Commands.h"

#include "api/Query.h"
#include "core/Digest.h"
#include "core/PasswordHasher.h"
#include "storage/OpenStorage.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace pbserver {
namespace {

// False means that the input ended with nothing read; an empty line gives true with an empty
// `out`. Dropping the '\r' lets a line piped with CRLF endings hash like the same text typed by
// hand.
bool readLine(std::string& out) {
    out.clear();
    if (!std::getline(std::cin, out)) return false;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

// Reads a password from a terminal with echo off, or one line from a pipe.
bool readPassword(const char* prompt, std::string& out) {
    if (!isatty(STDIN_FILENO)) return readLine(out);
    // Prompts go to stderr, so they stay visible when stdout is redirected.
    std::fprintf(stderr, "%s", prompt);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    // Only ECHO is cleared, so line editing still works. TCSAFLUSH also discards anything typed
    // before the echo went off.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    bool ok = readLine(out);
    // Runs after a failed read too, or the shell would be left without echo. The line end the user
    // typed was not shown, hence the newline printed next.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
    return ok;
}

std::optional<std::string> askPassword(const CommandLine& cl) {
    std::string first;
    if (!readPassword("Password: ", first) || first.empty()) {
        std::fprintf(stderr, "error: no password given\n");
        return std::nullopt;
    }
    // Typing blind is what calls for a second entry. A pipe is read for one line only, and
    // --password-stdin skips the repeat even at a terminal.
    if (!cl.passwordStdin && isatty(STDIN_FILENO)) {
        std::string again;
        if (!readPassword("Repeat password: ", again) || again != first) {
            std::fprintf(stderr, "error: the passwords differ\n");
            return std::nullopt;
        }
    }
    return first;
}

// Does not look for an '@'. Refusing control characters keeps a tab or newline out of the address,
// which `member list` prints as a tab-separated line.
bool validEmail(const std::string& email) {
    if (email.empty() || email.size() > 254) return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as below 0x20.
    for (char c : email)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// The game sends the upper-case SHA-1 of the password; that digest is what gets hashed.
std::optional<std::string> hashFor(const CommandLine& cl, const std::string& password) {
    // The hex text itself is hashed, not the 20 bytes it stands for, so its letter case is part of
    // the secret.
    PasswordHasher hasher(cl.config.argon2);
    auto hash = hasher.hash(sha1Hex(password));
    if (!hash) std::fprintf(stderr, "error: hashing failed\n");
    return hash;
}

int report(StoreError e, const char* done) {
    switch (e) {
    case StoreError::None:
        std::printf("%s\n", done);
        return 0;
    case StoreError::NotFound:
        std::fprintf(stderr, "error: no such member\n");
        return 1;
    case StoreError::AlreadyExists:
        std::fprintf(stderr, "error: that member already exists\n");
        return 1;
    case StoreError::Unavailable:
        std::fprintf(stderr, "error: the database could not be written\n");
        return 1;
    }
    // Reached only by a value outside the cases above; without a default label compilers can warn
    // when an enumerator is added.
    return 1;
}

} // namespace

int runMember(const CommandLine& cl) {
    const auto& w = cl.words;
    const std::string action = w.size() > 1 ? w[1] : "";
    bool needsEmail = action == "add" || action == "passwd" || action == "remove";
    if ((needsEmail && w.size() != 3) || (action == "list" && w.size() != 2) ||
        (!needsEmail && action != "list")) {
        std::fprintf(stderr, "usage: puzzle-battle-server member add|passwd|remove EMAIL "
                             "[--password-stdin] [--db FILE]\n"
                             "       puzzle-battle-server member list [--db FILE]\n");
        return 2;
    }
    try {
        auto store = openStorage(cl.config, false);
        Storage& storage = *store;
        if (action == "list") {
            auto members = storage.listMembers();
            // `report` sees only errors here, so the empty success text is never printed.
            if (!members.ok()) return report(members.error, "");
            for (const auto& m : members.value)
                std::printf("%s\t%lld\n", m.email.c_str(), static_cast<long long>(m.points));
            return 0;
        }
        const std::string& email = w[2];
        // The address is checked, and the storage already open, before any prompt, so neither can
        // fail after the user has typed a password.
        if (!validEmail(email)) {
            std::fprintf(stderr, "error: not a usable e-mail address\n");
            return 2;
        }
        if (action == "remove") return report(storage.removeMember(email), "member removed");
        auto password = askPassword(cl);
        if (!password) return 1;
        auto hash = hashFor(cl, *password);
        if (!hash) return 1;
        if (action == "add") return report(storage.addMember(email, *hash), "member added");
        return report(storage.setMemberPassword(email, *hash), "password changed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}

int runHashCost(const CommandLine& cl) {
    PasswordHasher hasher(cl.config.argon2);
    // Timed as a member's sign-in: a stored hash checked against its own secret.
    constexpr const char* kDigest = "0123456789ABCDEF0123456789ABCDEF01234567";
    auto stored = hasher.hash(kDigest);
    if (!stored) {
        std::fprintf(stderr, "error: argon2id refused the parameters\n");
        return 1;
    }
    constexpr int kRounds = 20;
    // Making the stored hash is left out of the timing. The result is the mean of the checks: 500
    // ms for 20 rounds prints as 25.00.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!hasher.verify(*stored, kDigest)) {
            std::fprintf(stderr, "error: a hash did not verify against its own secret\n");
            return 1;
        }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count() /
                kRounds;
    const auto& p = cl.config.argon2;
    std::printf("argon2id m=%u t=%u p=%u: %.2f ms per hash\n", p.memoryKiB, p.iterations,
                p.parallelism, ms);
    return 0;
}

int runSeedPlayers(const CommandLine& cl) {
    auto count = cl.words.size() == 2 ? parseInt64(cl.words[1]) : std::nullopt;
    if (!count || *count <= 0) {
        std::fprintf(stderr, "usage: puzzle-battle-server seed-players COUNT [--max-score N] "
                             "[--db FILE]\n");
        return 2;
    }
    try {
        ServerConfig config = cl.config;
        config.fullSync = false; // a bulk load is redone rather than recovered
        // The storage handle is a temporary that ends with this statement, before success is
        // printed.
        openStorage(config, false)->seedPlayers(*count, cl.seedMaxScore, 20240601u);
        std::printf("seeded %lld players\n", static_cast<long long>(*count));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}

} // namespace pbserver
