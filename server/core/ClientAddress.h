#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pbserver {

// An IP address as 16 bytes. IPv4 is held as IPv4-mapped IPv6 (::ffff:a.b.c.d), so both
// spellings of one IPv4 client are the same address.
class IpAddress {
  public:
    // "192.0.2.1", "2001:db8::1" or "::ffff:192.0.2.1"; no brackets, port or zone.
    static std::optional<IpAddress> parse(std::string_view text);

    bool isV4() const;
    std::string text() const;
    // What the limits count this client under: an IPv4 address as it is, an IPv6 address by
    // its /64 (what one subscriber is usually given, so a new address costs nothing there).
    std::string limitKey() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool operator==(const IpAddress&) const = default;

  private:
    std::array<uint8_t, 16> bytes_{};
};

// One address or a CIDR range: "192.0.2.7", "10.0.0.0/8", "2001:db8::/32".
struct IpRange {
    IpAddress base;
    int prefix = 128; // over the 16 bytes: an IPv4 /24 is 96 + 24

    // nullopt with `error` saying what is wrong (bits set past the prefix, a bad length...).
    static std::optional<IpRange> parse(std::string_view text, std::string& error);
    bool contains(const IpAddress& a) const;
};

// Which request header a trusted proxy writes the client into. Only that one is read: a
// client can send the other one with any value and the proxy passes it on untouched.
enum class ForwardedHeader { XForwardedFor, Forwarded };

struct ClientAddressRules {
    std::vector<IpRange> trustedProxies; // none: the socket peer is always the client
    ForwardedHeader header = ForwardedHeader::XForwardedFor;

    bool trusts(const IpAddress& a) const;
};

// "10.0.0.1, 10.1.0.0/16, ::1" into ranges; false with `error` naming the bad entry.
[[nodiscard]] bool parseTrustedProxies(std::string_view list, std::vector<IpRange>& out,
                                       std::string& error);

// The hops of an X-Forwarded-For value (its lines joined by commas), left to right: addresses,
// optionally with a port ("192.0.2.1:4711", "[2001:db8::1]:4711"). A hop that is no address
// ("unknown", garbage) is nullopt; empty list elements are skipped.
std::vector<std::optional<IpAddress>> parseXForwardedFor(std::string_view value);

// The for= of each element of a Forwarded value (RFC 7239), left to right. An element without
// a for=, with two, or with "unknown" or an obfuscated name is nullopt; a value that breaks the
// header's syntax (an open quote, a stray character) makes the whole header one nullopt.
std::vector<std::optional<IpAddress>> parseForwarded(std::string_view value);

// The client behind `peer`: the peer itself unless it is a trusted proxy; then the hops are
// walked from the right, skipping trusted ones, and the first untrusted address is the client.
// A hop that is no address ends the walk at the last good one (never anything left of it:
// everything left of the nearest proxy's own entry came from the client).
IpAddress resolveClient(const IpAddress& peer, const ClientAddressRules& rules,
                        const std::vector<std::optional<IpAddress>>& hops);

// The limit key of a request whose socket peer is `peerText`. `header(name)` returns the
// request's lines of that header joined by ", " ("" when absent); it is asked only when the peer
// is a trusted proxy. A peer that cannot be read keeps its text as key.
std::string clientLimitKey(std::string_view peerText, const ClientAddressRules& rules,
                           const std::function<std::string(std::string_view)>& header);

} // namespace pbserver
