/*
 * Turns address text into one 16-byte form and works out which client a request should be counted
 * under when proxies stand in front of the server. Control enters at clientLimitKey: it parses the
 * socket peer, and for a trusted proxy it fetches the configured header, has one of the two header
 * parsers turn it into a list of hops, and lets resolveClient pick one. Unreadable input travels
 * as nullopt, and an unreadable hop stays in the list because it has to stop the walk. The
 * functions share no mutable state, so the trusted ranges must be parsed into the rules
 * beforehand.
 */
#include "core/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace pbserver {
namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Stricter than the std conversions that follow it: a sign, a space or an empty string is refused
// here, where std::stoi would skip blanks or throw.
bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validPort(std::string_view s) {
    // Five digits are at most 99999, so std::stoul cannot go out of range; 65536 to 99999 are
    // refused by the comparison.
    if (!allDigits(s) || s.size() > 5) return false;
    return std::stoul(std::string(s)) <= 65535;
}

// A node with an optional port: "192.0.2.1", "192.0.2.1:80", "[2001:db8::1]", "[2001:db8::1]:80";
// `bareV6` also takes an IPv6 address without brackets (X-Forwarded-For writes them so).
std::optional<IpAddress> parseNode(std::string_view s, bool bareV6,
                                   bool (*portOk)(std::string_view)) {
    if (!s.empty() && s.front() == '[') {
        size_t close = s.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view rest = s.substr(close + 1);
        // After the bracket comes either nothing or ':' and a port. "[::1]x" fails on the first
        // test, "[::1]:" on its empty port.
        if (!rest.empty() && (rest.front() != ':' || !portOk(rest.substr(1)))) return std::nullopt;
        std::string_view inside = s.substr(1, close - 1);
        if (inside.find(':') == std::string_view::npos) return std::nullopt; // "[192.0.2.1]"
        return IpAddress::parse(inside);
    }
    // The number of colons tells the forms apart: IPv6 text has at least two, so exactly one means
    // an IPv4 address with a port.
    size_t colons = std::count(s.begin(), s.end(), ':');
    if (colons == 1) {
        size_t colon = s.find(':');
        if (!portOk(s.substr(colon + 1))) return std::nullopt;
        s = s.substr(0, colon);
        if (s.find('.') == std::string_view::npos) return std::nullopt;
    } else if (colons > 1 && !bareV6) {
        return std::nullopt;
    }
    // With `bareV6` a text of several colons arrives here whole, so in "2001:db8::1:4711" the last
    // group is part of the address and not a port.
    return IpAddress::parse(s);
}

// RFC 7239's node-port also allows an obfuscated port ("_" and letters, digits, . _ -).
bool forwardedPort(std::string_view s) {
    // The port is checked for its form and then dropped. "_" alone is refused, as at least one
    // character must follow it.
    if (!s.empty() && s.front() == '_')
        return s.size() > 1 && std::all_of(s.begin() + 1, s.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
                          c == '-';
               });
    return validPort(s);
}

bool tchar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for a negative char, which bytes from
               // 0x80 up can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // Long enough for any IPv6 spelling, including an embedded IPv4 tail.
    char buf[64];
    // inet_pton needs a terminated string and a string_view has no terminator, so the text is
    // copied; 63 characters are the most that leave room for it.
    if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    IpAddress a;
    in_addr v4{};
    if (inet_pton(AF_INET, buf, &v4) == 1) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes_.begin());
        std::memcpy(a.bytes_.data() + 12, &v4, 4);
        return a;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, buf, &v6) == 1) {
        std::memcpy(a.bytes_.data(), &v6, 16);
        return a;
    }
    return std::nullopt;
}

bool IpAddress::isV4() const {
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes_.begin());
}

std::string IpAddress::text() const {
    char buf[INET6_ADDRSTRLEN];
    if (isV4()) return inet_ntop(AF_INET, bytes_.data() + 12, buf, sizeof buf);
    return inet_ntop(AF_INET6, bytes_.data(), buf, sizeof buf);
}

std::string IpAddress::limitKey() const {
    if (isV4()) return text();
    IpAddress net = *this;
    // Bytes 8 to 15 are the lower 64 bits. 2001:db8:1:2:3:4:5:6 gets the key "2001:db8:1:2::/64",
    // shared with its whole network.
    std::fill(net.bytes_.begin() + 8, net.bytes_.end(), uint8_t{0});
    return net.text() + "/64";
}

std::optional<IpRange> IpRange::parse(std::string_view text, std::string& error) {
    const std::string shown = "\"" + std::string(text) + "\"";
    size_t slash = text.find('/');
    std::string_view addressText = text.substr(0, slash);
    auto base = IpAddress::parse(addressText);
    if (!base) {
        error = shown + " is not an IPv4 or IPv6 address or range";
        return std::nullopt;
    }
    // Written in IPv4 form, the length counts IPv4 bits; in IPv6 form (::ffff:0:0/96) all 128.
    const bool v4Form = addressText.find(':') == std::string_view::npos;
    // Without a slash the prefix stays 128, which makes the range a single address.
    IpRange r{*base, 128};
    if (slash != std::string_view::npos) {
        std::string_view len = text.substr(slash + 1);
        const int max = v4Form ? 32 : 128;
        if (!allDigits(len) || len.size() > 3 || std::stoi(std::string(len)) > max) {
            error = shown + ": the prefix length must be 0 to " + std::to_string(max);
            return std::nullopt;
        }
        r.prefix = std::stoi(std::string(len)) + (v4Form ? 96 : 0);
    }
    // Bits past the prefix must be zero: "10.0.0.1/8" is more likely a typo than a range.
    const auto& bytes = r.base.bytes();
    for (int bit = r.prefix; bit < 128; ++bit) {
        if (bytes[bit / 8] & (0x80 >> (bit % 8))) {
            error = shown + " has bits set past its prefix length";
            return std::nullopt;
        }
    }
    return r;
}

bool IpRange::contains(const IpAddress& a) const {
    const auto& x = base.bytes();
    const auto& y = a.bytes();
    int full = prefix / 8;
    if (!std::equal(x.begin(), x.begin() + full, y.begin())) return false;
    int rest = prefix % 8;
    // Besides saving work, this keeps a prefix of 128 from reading x[16], one past the end.
    if (rest == 0) return true;
    auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (x[full] & mask) == (y[full] & mask);
}

bool ClientAddressRules::trusts(const IpAddress& a) const {
    return std::any_of(trustedProxies.begin(), trustedProxies.end(),
                       [&](const IpRange& r) { return r.contains(a); });
}

// `out` is replaced as a whole once every entry has parsed; on failure it keeps what it had.
bool parseTrustedProxies(std::string_view list, std::vector<IpRange>& out, std::string& error) {
    std::vector<IpRange> ranges;
    if (trimSpace(list).empty()) {
        error = "no address given";
        return false;
    }
    while (true) {
        size_t comma = list.find(',');
        std::string_view entry = trimSpace(list.substr(0, comma));
        // A trailing or doubled comma is an error here, whereas parseXForwardedFor skips such
        // gaps.
        if (entry.empty()) {
            error = "an empty entry in the list";
            return false;
        }
        auto r = IpRange::parse(entry, error);
        if (!r) return false;
        ranges.push_back(*r);
        // Must come before the remove_prefix: npos + 1 wraps to 0, which would remove nothing and
        // repeat the last entry forever.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    out = std::move(ranges);
    return true;
}

std::vector<std::optional<IpAddress>> parseXForwardedFor(std::string_view value) {
    std::vector<std::optional<IpAddress>> hops;
    while (true) {
        size_t comma = value.find(',');
        std::string_view hop = trimSpace(value.substr(0, comma));
        // A hop that does not parse is stored as nullopt rather than dropped, so that
        // resolveClient stops there instead of stepping over it.
        if (!hop.empty()) hops.push_back(parseNode(hop, true, validPort));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return hops;
}

std::vector<std::optional<IpAddress>> parseForwarded(std::string_view value) {
    // A single nullopt makes resolveClient stop at its first step, so a malformed header leaves
    // the peer as the client.
    const std::vector<std::optional<IpAddress>> broken = {std::nullopt};
    std::vector<std::optional<IpAddress>> hops;
    size_t i = 0;
    const size_t n = value.size();
    auto skipSpace = [&] {
        while (i < n && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    // One element per iteration: pairs separated by ';', ended by ',' or the end.
    while (true) {
        std::optional<IpAddress> forAddress;
        int forCount = 0;
        bool any = false;
        while (true) {
            skipSpace();
            if (i >= n || value[i] == ',') break;
            if (value[i] == ';') {
                ++i;
                continue;
            }
            size_t nameStart = i;
            while (i < n && tchar(value[i]))
                ++i;
            std::string_view name = value.substr(nameStart, i - nameStart);
            // The '=' must touch the name: "for =x" stops at the space and breaks the header.
            if (name.empty() || i >= n || value[i] != '=') return broken;
            ++i;
            std::string parsed;
            if (i < n && value[i] == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    char c = value[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    // A backslash makes the next character literal, so an escaped quote does not
                    // end the string.
                    if (c == '\\') {
                        if (i >= n) return broken;
                        c = value[i++];
                    }
                    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return broken;
                    parsed.push_back(c);
                }
                if (!closed) return broken;
            } else {
                size_t start = i;
                while (i < n && tchar(value[i]))
                    ++i;
                if (i == start) return broken;
                parsed.assign(value.substr(start, i - start));
            }
            any = true;
            if (iequals(name, "for")) {
                ++forCount;
                forAddress = parseNode(parsed, false, forwardedPort);
            }
            skipSpace();
            if (i < n && value[i] != ';' && value[i] != ',') return broken;
        }
        // `any` keeps the gap in "a=b,,c=d" from counting as a hop, while an element such as
        // "proto=https" still adds a nullopt.
        if (any) hops.push_back(forCount == 1 ? forAddress : std::nullopt);
        if (i >= n) break;
        ++i; // the ','
    }
    return hops;
}

IpAddress resolveClient(const IpAddress& peer, const ClientAddressRules& rules,
                        const std::vector<std::optional<IpAddress>>& hops) {
    if (!rules.trusts(peer)) return peer;
    IpAddress client = peer;
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        if (!*it) break;
        client = **it;
        if (!rules.trusts(client)) break;
    }
    return client;
}

std::string clientLimitKey(std::string_view peerText, const ClientAddressRules& rules,
                           const std::function<std::string(std::string_view)>& header) {
    // A link-local peer carries its interface ("fe80::1%eth0"): the address is the rest.
    auto peer = IpAddress::parse(peerText.substr(0, peerText.find('%')));
    if (!peer) return std::string(peerText);
    if (!rules.trusts(*peer)) return peer->limitKey();
    const bool xff = rules.header == ForwardedHeader::XForwardedFor;
    // Kept in a local because the parsers read it through a string_view. An empty value yields no
    // hops, and the key is then the proxy's own.
    const std::string value = header(xff ? "X-Forwarded-For" : "Forwarded");
    return resolveClient(*peer, rules, xff ? parseXForwardedFor(value) : parseForwarded(value))
        .limitKey();
}

} // namespace pbserver
