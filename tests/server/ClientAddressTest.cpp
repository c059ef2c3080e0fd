#include "core/ClientAddress.h"

#include "core/Config.h"

#include <gtest/gtest.h>

#include <map>

using pbserver::ClientAddressRules;
using pbserver::ForwardedHeader;
using pbserver::IpAddress;
using pbserver::IpRange;

namespace {

// The hops as text, "-" for a hop that is no address.
std::string show(const std::vector<std::optional<IpAddress>>& hops) {
    std::string out;
    for (const auto& h : hops) {
        if (!out.empty()) out += " ";
        out += h ? h->text() : "-";
    }
    return out;
}

ClientAddressRules rules(const std::string& trusted,
                         ForwardedHeader header = ForwardedHeader::XForwardedFor) {
    ClientAddressRules r;
    std::string error;
    EXPECT_TRUE(pbserver::parseTrustedProxies(trusted, r.trustedProxies, error)) << error;
    r.header = header;
    return r;
}

} // namespace

TEST(ClientAddress, LimitKeysTakeIpv4AsItIsAndIpv6ByItsSlash64) {
    struct Case {
        const char* text;
        const char* key; // "" when the text is no address
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"}, // a dual-stack socket's spelling of the same client
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"192.0.2", ""},
        {"192.0.2.256", ""},
        {"01.2.3.4", ""},
        {"fe80::1%eth0", ""},
        {"[2001:db8::1]", ""},
        {"", ""},
        {"unknown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = IpAddress::parse(c.text);
        EXPECT_EQ(a ? a->limitKey() : "", c.key);
    }
    // Every address of one /64 is one client; the next /64 is another.
    EXPECT_EQ(IpAddress::parse("2001:db8::1")->limitKey(),
              IpAddress::parse("2001:db8::ffff:ffff:ffff:ffff")->limitKey());
    EXPECT_NE(IpAddress::parse("2001:db8::1")->limitKey(),
              IpAddress::parse("2001:db8:0:1::1")->limitKey());
}

TEST(ClientAddress, TrustedProxyListsAreCheckedEntryByEntry) {
    struct Case {
        const char* list;
        bool ok;
        const char* inside;  // an address the list must contain ("" none)
        const char* outside; // one it must not
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", "127.0.0.2"},
        {"10.0.0.0/8, 192.168.1.0/24", true, "10.255.0.1", "192.168.2.1"},
        {"10.0.0.0/8,192.168.1.0/24", true, "192.168.1.200", "11.0.0.1"},
        {"2001:db8::/32", true, "2001:db8:ffff::1", "2001:db9::1"},
        {"::1", true, "::1", "::2"},
        {"192.0.2.0/31", true, "192.0.2.1", "192.0.2.2"},
        {"0.0.0.0/0", true, "203.0.113.9", "2001:db8::1"},
        {"::ffff:0:0/96", true, "198.51.100.1", "2001:db8::1"}, // IPv4 in IPv6 form
        {"127.0.0.1", true, "::ffff:127.0.0.1", "::1"},
        {"10.0.0.1/8", false, "", ""}, // bits past the prefix: a typo more likely than a range
        {"10.0.0.0/33", false, "", ""},
        {"2001:db8::/129", false, "", ""},
        {"10.0.0.0/", false, "", ""},
        {"10.0.0.0/8x", false, "", ""},
        {"10.0.0.0/-1", false, "", ""},
        {"localhost", false, "", ""},
        {"10.0.0.1,,10.0.0.2", false, "", ""},
        {"10.0.0.1,", false, "", ""},
        {"", false, "", ""},
        {"[::1]", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<IpRange> ranges;
        std::string error;
        ASSERT_EQ(pbserver::parseTrustedProxies(c.list, ranges, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ClientAddressRules r;
        r.trustedProxies = ranges;
        EXPECT_TRUE(r.trusts(*IpAddress::parse(c.inside)));
        EXPECT_FALSE(r.trusts(*IpAddress::parse(c.outside)));
    }
    std::vector<IpRange> ranges;
    std::string error;
    EXPECT_FALSE(pbserver::parseTrustedProxies("10.0.0.0/8, 10.0.0.1/8", ranges, error));
    EXPECT_NE(error.find("10.0.0.1/8"), std::string::npos) << "names the bad entry: " << error;
}

TEST(ClientAddress, XForwardedForHops) {
    struct Case {
        const char* value;
        const char* hops;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"203.0.113.7, 10.0.0.2", "203.0.113.7 10.0.0.2"},
        {" 203.0.113.7 ,10.0.0.2 ", "203.0.113.7 10.0.0.2"},
        {"203.0.113.7:4711", "203.0.113.7"},
        {"2001:db8::7", "2001:db8::7"},
        {"[2001:db8::7]", "2001:db8::7"},
        {"[2001:db8::7]:4711", "2001:db8::7"},
        {"203.0.113.7,, 10.0.0.2", "203.0.113.7 10.0.0.2"}, // empty list elements are skipped
        {"", ""},
        {"unknown, 10.0.0.2", "- 10.0.0.2"},
        {"203.0.113.7:99999", "-"},
        {"203.0.113.7:", "-"},
        {"[2001:db8::7", "-"},
        {"[2001:db8::7]x", "-"},
        {"[203.0.113.7]", "-"},
        {"2001:db8::7:4711:1:2:3:4:5", "-"},
        {"example.com", "-"},
        {"203.0.113.7 10.0.0.2", "-"},
        {"203.0.113.7;10.0.0.2", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(show(pbserver::parseXForwardedFor(c.value)), c.hops);
    }
}

TEST(ClientAddress, ForwardedHops) {
    struct Case {
        const char* value;
        const char* hops;
    } cases[] = {
        {"for=203.0.113.7", "203.0.113.7"},
        {"For=203.0.113.7", "203.0.113.7"},
        {"for=\"203.0.113.7:4711\"", "203.0.113.7"},
        {"for=\"[2001:db8::7]\"", "2001:db8::7"},
        {"for=\"[2001:db8::7]:4711\"", "2001:db8::7"},
        {"for=\"[2001:db8::7]:_hidden\"", "2001:db8::7"},
        {"for=203.0.113.7;proto=https;by=10.0.0.1", "203.0.113.7"},
        {"proto=https; for=203.0.113.7", "203.0.113.7"},
        {"for=203.0.113.7, for=10.0.0.2", "203.0.113.7 10.0.0.2"},
        {"for=203.0.113.7,for=\"[2001:db8::7]\"", "203.0.113.7 2001:db8::7"},
        {"for=\"\\[2001:db8::7\\]\"", "2001:db8::7"},      // quoted-pair escapes
        {"for=203.0.113.7, proto=https", "203.0.113.7 -"}, // an element without for=
        {"for=unknown, for=10.0.0.2", "- 10.0.0.2"},
        {"for=_hidden, for=10.0.0.2", "- 10.0.0.2"},
        {"for=203.0.113.7;for=198.51.100.1", "-"}, // two for= in one element
        {"for=\"2001:db8::7\"", "-"},              // IPv6 without brackets
        {"for=\"[2001:db8::7]:99999\"", "-"},
        {"", ""},
        // Values that break the syntax make the whole header unusable.
        {"for=[2001:db8::7]", "-"},
        {"for=\"203.0.113.7, for=10.0.0.2", "-"},
        {"for=203.0.113.7 x, for=10.0.0.2", "-"},
        {"for=", "-"},
        {"=203.0.113.7", "-"},
        {"for 203.0.113.7", "-"},
        {"for=\"203.0.113.7\\", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(show(pbserver::parseForwarded(c.value)), c.hops);
    }
}

TEST(ClientAddress, TheClientIsTheFirstUntrustedHopFromTheRight) {
    struct Case {
        const char* trusted;
        const char* peer;
        const char* xff; // the X-Forwarded-For lines, joined
        const char* key;
    } cases[] = {
        // Not from a trusted proxy: whatever the header says is ignored.
        {"10.0.0.1", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        // One proxy: the hop it appended is the client; what the client wrote left of it is not.
        {"10.0.0.1", "10.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "10.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},
        // Two trusted proxies in a row are skipped.
        {"10.0.0.0/24", "10.0.0.1", "6.6.6.6, 198.51.100.1, 10.0.0.2", "198.51.100.1"},
        // Trusted proxy, but no header: the proxy itself.
        {"10.0.0.1", "10.0.0.1", "", "10.0.0.1"},
        // Every hop trusted: the leftmost is all there is.
        {"10.0.0.0/24", "10.0.0.1", "10.0.0.3, 10.0.0.2", "10.0.0.3"},
        // A malformed hop ends the walk at the last good one, never past it.
        {"10.0.0.1", "10.0.0.1", "198.51.100.1, garbage", "10.0.0.1"},
        {"10.0.0.0/24", "10.0.0.1", "198.51.100.1, garbage, 10.0.0.2", "10.0.0.2"},
        {"10.0.0.1", "10.0.0.1", "garbage, 198.51.100.1", "198.51.100.1"},
        // IPv6 clients by their /64; a mapped IPv4 peer is the IPv4 proxy.
        {"10.0.0.1", "::ffff:10.0.0.1", "2001:db8:5:6::7", "2001:db8:5:6::/64"},
        {"::1", "::1", "[2001:db8:5:6::7]:4711", "2001:db8:5:6::/64"},
        // An unreadable peer keeps its text; a link-local one loses its interface.
        {"10.0.0.1", "?", "198.51.100.1", "?"},
        {"10.0.0.1", "fe80::1:2%eth0", "198.51.100.1", "fe80::/64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " / " + c.xff);
        auto r = rules(c.trusted);
        std::string asked;
        auto key = pbserver::clientLimitKey(c.peer, r, [&](std::string_view name) {
            asked = name;
            return std::string(c.xff);
        });
        EXPECT_EQ(key, c.key);
        if (std::string(c.peer) == "203.0.113.9") {
            EXPECT_EQ(asked, "") << "header read anyway";
        }
    }
}

TEST(ClientAddress, OnlyTheConfiguredHeaderIsRead) {
    // nginx appends to X-Forwarded-For; a client's own Forwarded passes through untouched and
    // must not be believed (and the other way round).
    auto header = [](std::string_view name) {
        return std::string(name == "Forwarded" ? "for=6.6.6.6" : "198.51.100.1");
    };
    EXPECT_EQ(pbserver::clientLimitKey("10.0.0.1", rules("10.0.0.1"), header), "198.51.100.1");
    EXPECT_EQ(
        pbserver::clientLimitKey("10.0.0.1", rules("10.0.0.1", ForwardedHeader::Forwarded), header),
        "6.6.6.6");
    auto forwarded = [](std::string_view name) {
        return std::string(name == "Forwarded" ? "for=6.6.6.6, for=\"[2001:db8::1]:80\"" : "");
    };
    EXPECT_EQ(pbserver::clientLimitKey("10.0.0.1", rules("10.0.0.1", ForwardedHeader::Forwarded),
                                       forwarded),
              "2001:db8::/64");
    EXPECT_EQ(pbserver::clientLimitKey("10.0.0.1", rules("10.0.0.1"), forwarded), "10.0.0.1");
}

TEST(ClientAddress, OptionsAreCheckedAtStartWithTheBadEntryNamed) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* error; // "" when accepted
        size_t ranges;
        ForwardedHeader header;
    } cases[] = {
        {{}, {}, "", 0, ForwardedHeader::XForwardedFor},
        {{"--trusted-proxy", "10.0.0.0/8, ::1"}, {}, "", 2, ForwardedHeader::XForwardedFor},
        {{"--trusted-proxy=127.0.0.1", "--forwarded-header", "forwarded"},
         {},
         "",
         1,
         ForwardedHeader::Forwarded},
        {{}, {{"PB_SERVER_TRUSTED_PROXY", "192.0.2.0/24"}}, "", 1, ForwardedHeader::XForwardedFor},
        {{"--trusted-proxy", "10.0.0.1/8"},
         {},
         "bad value for --trusted-proxy: \"10.0.0.1/8\" has bits set past its prefix length",
         0,
         {}},
        {{"--trusted-proxy", "10.0.0.0/8,proxy.internal"},
         {},
         "bad value for --trusted-proxy: \"proxy.internal\" is not an IPv4 or IPv6 address or "
         "range",
         0,
         {}},
        {{},
         {{"PB_SERVER_TRUSTED_PROXY", "10.0.0.0/40"}},
         "bad value in PB_SERVER_TRUSTED_PROXY: \"10.0.0.0/40\": the prefix length must be 0 to 32",
         0,
         {}},
        {{"--trusted-proxy", ""}, {}, "bad value for --trusted-proxy: no address given", 0, {}},
        {{"--forwarded-header", "x-real-ip"}, {}, "bad value for --forwarded-header", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "env" : c.args.back());
        std::string error;
        auto cl = pbserver::parseCommandLine(
            c.args,
            [&](const char* name) -> const char* {
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            error);
        EXPECT_EQ(error, c.error);
        if (!cl) continue;
        EXPECT_EQ(cl->config.clientAddress.trustedProxies.size(), c.ranges);
        EXPECT_EQ(cl->config.clientAddress.header, c.header);
    }
}
