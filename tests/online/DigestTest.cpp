/*
 * Checks the digest helpers against published vectors, where each expected value is uppercase hex
 * and the comparison is exact, so lowercase output would fail. Inputs are chosen around the
 * 64-byte block: empty, padded into a second block, and far longer. The last test swaps the
 * platform's digest provider for one that yields nothing, and puts the usual one back before it
 * ends, because the provider is shared by whatever runs afterwards.
 */
#include "online/Digest.h"

#include "platform/services/DigestService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    std::string input;
    const char* digest;
};

// The published test vectors.
TEST(DigestTest, Sha1MatchesFips180_1) {
    // The second message is 56 bytes: with the padding byte and the 8-byte length it no longer
    // fits one 64-byte block, so padding spills into a second. The million letters run the hash
    // over thousands of blocks.
    const Vector vectors[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    };
    for (const Vector& v : vectors) {
        // Cut to 20 characters, or a failure would print the million-letter input.
        SCOPED_TRACE(v.input.substr(0, 20));
        EXPECT_EQ(Digest::sha1Hex(v.input), v.digest);
    }
}

TEST(DigestTest, Md5MatchesRfc1321) {
    const Vector vectors[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.input);
        EXPECT_EQ(Digest::md5Hex(v.input), v.digest);
    }
}

TEST(DigestTest, HashesBytesIncludingNulAndNonAscii) {
    // The explicit length 3 keeps the bytes after the NUL; built from the bare literal, the string
    // would end at "a" and both digests would be equal.
    EXPECT_NE(Digest::md5Hex(std::string("a\0b", 3)), Digest::md5Hex("a"));
    // UTF-8 bytes of "密碼".
    EXPECT_EQ(Digest::sha1Hex("\xE5\xAF\x86\xE7\xA2\xBC").size(), 40u);
}

TEST(DigestTest, Sha256AndHmacMatchTheirStandardVectors) {
    EXPECT_EQ(Digest::sha256Hex("abc"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Digest::sha256Hex(""),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    // RFC 4231: a short key, a key shorter than the text, and a key longer than a block.
    struct Vector {
        // This local type hides the two-field one above, since a MAC needs a key as well as a
        // text.
        std::string key, text, mac;
    } vectors[] = {
        {std::string(20, '\x0b'), "Hi There",
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"Jefe", "what do ya want for nothing?",
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(Digest::hmacSha256Hex(v.key, v.text), v.mac);
    }
}

} // namespace

// The platform's digest provider failing (libcrypto out of memory, the page's digest
// missing): every form is empty rather than a made-up digest, the signature included.
namespace {

struct FailingDigest : platform::DigestProvider {
    std::string digest(platform::DigestKind, std::string_view) override { return {}; }
};

TEST(DigestTest, AFailingProviderGivesEmptyDigestsAndNoSignature) {
    platform::DigestService::setProvider(std::make_unique<FailingDigest>());
    EXPECT_EQ(Digest::md5Hex("abc"), "");
    EXPECT_EQ(Digest::sha1Hex("abc"), "");
    EXPECT_EQ(Digest::sha256Hex("abc"), "");
    EXPECT_EQ(Digest::hmacSha256Hex("key", "text"), "");
    // A 100-byte key exceeds the 64-byte block, so HMAC hashes the key first; that inner failure
    // must also surface as an empty result.
    EXPECT_EQ(Digest::hmacSha256Hex(std::string(100, 'k'), "text"), "");
    // Null brings the working provider back, which the next check proves. The checks above are
    // EXPECT, not ASSERT, so a failed one still reaches this line.
    platform::DigestService::setProvider(nullptr);
    EXPECT_EQ(Digest::sha256Hex("abc"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

} // namespace
