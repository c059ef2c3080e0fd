/*
 * Turns a battle record into a compact string of bytes and reads one back. encode appends the
 * fields through Writer in one fixed order and closes with a CRC-32 of what came before. decode
 * walks the same order through Reader, but first checks size, magic, version and checksum, and
 * then tests ranges as the values arrive. The two must change together, since the bytes carry no
 * field names or lengths that would reveal a mismatch. The digest helpers at the end turn a
 * settings hash from hex text into raw bytes and back.
 */
#include "battle/BattleRecord.h"

#include "online/Digest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'P', 'B', 'R', 'C'};
// An input's first byte: its kind in the low 3 bits, the ticks since the one before in the
// high 5; 31 there means that many plus a number that follows.
constexpr uint32_t kLongWait = 31;
// decode casts the low 3 bits straight to a kind with no check, which holds because the values 0
// to 7 all have names. A ninth kind would spill into the bits of the wait.
static_assert(static_cast<uint8_t>(BattleRecord::InputKind::Foreground) == 7, "kinds fit 3 bits");
// Touch coordinates a window can give: far outside the design area is not a touch.
constexpr int32_t kMaxCoordinate = 4096 * BattleRecord::kGridPerUnit;

// Relies on the touch kinds being numbered 0 to 3, below the keys and lifecycle kinds. Both encode
// and decode ask this to know whether coordinates follow, so renumbering the kinds changes the
// format.
bool isTouch(BattleRecord::InputKind kind) {
    return static_cast<uint8_t>(kind) <= static_cast<uint8_t>(BattleRecord::InputKind::TouchCancel);
}

class Writer {
  public:
    void u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Stores the bit pattern rather than a rounded text, so decode gets back exactly the same
    // float.
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow. 300 becomes 0xAC
    // 0x02: 44 with the top bit, then 300 >> 7 = 2.
    void varint(uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<uint8_t>(v));
    }
    // Folds the sign into the lowest bit so that small steps either way stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. A step from -64 to 63 therefore fits in one byte.
    void zigzag(int64_t v) {
        varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    }
    void bytes(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), n); }
    std::string& out() { return m_out; }

  private:
    std::string m_out;
};

// Reads with a bounds check at every step; the first failure names the field and sticks.
class Reader {
  public:
    // Keeps a pointer into the string and no copy, so the string must outlive the reader and stay
    // unchanged.
    explicit Reader(const std::string& in)
        : m_p(reinterpret_cast<const uint8_t*>(in.data())), m_n(in.size()) {}
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    size_t left() const { return m_n - m_at; }
    size_t at() const { return m_at; }
    void fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }
    // Once a read has failed this refuses the later ones too, so they return zero and the position
    // stays put. That lets decode read a run of fields and test failed() once after them.
    bool need(size_t n, const char* field) {
        if (failed()) return false;
        if (left() < n) {
            fail(std::string("truncated at ") + field + " (byte " + std::to_string(m_at) + ")");
            return false;
        }
        return true;
    }
    uint8_t u8(const char* field) { return need(1, field) ? m_p[m_at++] : 0; }
    uint32_t u32(const char* field) {
        if (!need(4, field)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{m_p[m_at++]} << (8 * i);
        return v;
    }
    uint64_t u64(const char* field) {
        if (!need(8, field)) return 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t{m_p[m_at++]} << (8 * i);
        return v;
    }
    int32_t i32(const char* field) { return static_cast<int32_t>(u32(field)); }
    float f32(const char* field) {
        const uint32_t bits = u32(field);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // At most 5 bytes, and the value below 2^32: nothing in a record is larger.
    uint32_t varint(const char* field) {
        uint64_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            const uint8_t b = u8(field);
            if (failed()) return 0;
            v |= uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80)) {
                // Five bytes carry 35 bits, so a value can still be too large for the return type;
                // leaving the loop here reaches the same failure as a number that never ends.
                if (v > 0xffffffffu) break;
                return static_cast<uint32_t>(v);
            }
        }
        fail(std::string("bad number at ") + field);
        return 0;
    }
    int32_t zigzag(const char* field) {
        const uint32_t z = varint(field);
        // The bracket is 0 for an even z and all ones for an odd one. For z = 5, 2 with its bits
        // flipped is -3.
        return static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    void bytes(void* out, size_t n, const char* field) {
        if (!need(n, field)) return;
        std::memcpy(out, m_p + m_at, n);
        m_at += n;
    }

  private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    std::string m_error;
};

// Both bounds are included; a NaN or an infinity fails.
bool finiteDesign(float v) {
    return std::isfinite(v) && v >= 64 && v <= 4096;
}

} // namespace

// Works bit-reflected, a byte at a time, through a table built on the first call. No bytes at all
// give 0.
uint32_t battleRecordCrc32(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

std::string BattleRecord::encode() const {
    Writer w;
    w.bytes(kMagic, 4);
    w.u8(kVersion);
    w.u64(seed);
    w.bytes(settingsDigest.data(), settingsDigest.size());
    w.f32(designWidth);
    w.f32(designHeight);
    w.i32(start.winNum);
    w.i32(start.ad);
    w.i32(start.enemyId);
    w.u8(start.flags);
    w.f32(start.timeHelp);
    w.varint(inputs.size());
    uint32_t lastTick = 0;
    int32_t lastX = 0, lastY = 0;
    for (const Input& in : inputs) {
        // Kind and a short wait share a byte; a longer wait follows it.
        const uint32_t wait = in.tick - lastTick;
        lastTick = in.tick;
        // A TouchUp after 5 ticks is 5 << 3 | 2 = 42. After 40 ticks it is 31 << 3 | 2 = 250,
        // followed by the number 9. A wait of exactly 31 still needs its 0, because decode reads a
        // number whenever it sees 31.
        w.u8(static_cast<uint8_t>(static_cast<uint8_t>(in.kind) |
                                  std::min<uint32_t>(wait, kLongWait) << 3));
        if (wait >= kLongWait) w.varint(wait - kLongWait);
        if (isTouch(in.kind)) {
            // Widened first, so the difference of two 32-bit coordinates can't overflow. Keys and
            // lifecycle inputs leave lastX and lastY alone; decode does the same.
            w.zigzag(int64_t{in.x} - lastX);
            w.zigzag(int64_t{in.y} - lastY);
            lastX = in.x;
            lastY = in.y;
        }
    }
    w.u8(static_cast<uint8_t>(result.outcome));
    w.i32(result.score);
    w.i32(result.hp);
    w.i32(result.round);
    w.varint(result.ticks);
    // Taken before the checksum itself is appended, so it covers everything from the magic to the
    // ticks.
    const uint32_t crc =
        battleRecordCrc32(reinterpret_cast<const uint8_t*>(w.out().data()), w.out().size());
    w.u32(crc);
    return std::move(w.out());
}

// Any refusal returns nothing, never a half-filled record; error may be null when the caller
// doesn't need the reason.
std::optional<BattleRecord> BattleRecord::decode(const std::string& bytes, std::string* error) {
    auto refuse = [error](const std::string& why) -> std::optional<BattleRecord> {
        if (error) *error = "not a valid battle record: " + why;
        return std::nullopt;
    };
    if (bytes.size() > kMaxBytes)
        return refuse("larger than " + std::to_string(kMaxBytes) + " bytes");
    Reader r(bytes);
    char magic[4] = {};
    r.bytes(magic, 4, "the header");
    if (r.failed()) return refuse(r.error());
    if (std::memcmp(magic, kMagic, 4) != 0) return refuse("it does not start with PBRC");
    const uint8_t version = r.u8("the version");
    if (r.failed()) return refuse(r.error());
    // Judged before the checksum, so a record of another version is reported as that and not as
    // damaged.
    if (version != kVersion)
        return refuse("version " + std::to_string(version) + " (this game reads version " +
                      std::to_string(kVersion) + ")");
    // The checksum first: a record damaged anywhere is refused as damaged, whatever else
    // the damage happens to look like.
    if (bytes.size() < 4 + 1 + 4) return refuse("truncated before its checksum");
    {
        // The size test above keeps this subtraction from going below zero. The stored sum is read
        // directly from the string, leaving the reader just after the version.
        const size_t body = bytes.size() - 4;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= uint32_t{static_cast<uint8_t>(bytes[body + i])} << (8 * i);
        if (battleRecordCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), body) != stored)
            return refuse("checksum mismatch (damaged or truncated)");
    }

    BattleRecord rec;
    rec.seed = r.u64("the seed");
    r.bytes(rec.settingsDigest.data(), rec.settingsDigest.size(), "the settings digest");
    rec.designWidth = r.f32("the design width");
    rec.designHeight = r.f32("the design height");
    rec.start.winNum = r.i32("winNum");
    rec.start.ad = r.i32("AD");
    rec.start.enemyId = r.i32("the enemy id");
    rec.start.flags = r.u8("the flags");
    rec.start.timeHelp = r.f32("time_help");
    // Must come before the range checks, or the zeros of a truncated read would be reported as a
    // bad design size.
    if (r.failed()) return refuse(r.error());
    if (!finiteDesign(rec.designWidth) || !finiteDesign(rec.designHeight))
        return refuse("design size out of range");
    if (rec.start.winNum < 0) return refuse("negative winNum");
    if (!std::isfinite(rec.start.timeHelp)) return refuse("time_help is not a number");

    const uint32_t count = r.varint("the input count");
    if (r.failed()) return refuse(r.error());
    if (count > kMaxInputs) return refuse("more than " + std::to_string(kMaxInputs) + " inputs");
    // Each input takes a byte at least: a count beyond what is left is a lie, refused before
    // anything is reserved for it.
    if (count > r.left()) return refuse("truncated in the inputs");
    rec.inputs.reserve(count);
    // Sums are kept in 64 bits and checked after each step, so one huge wait or delta can't wrap
    // round into the allowed range before the narrowing casts.
    uint64_t tick = 0;
    int64_t x = 0, y = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Input in;
        const uint8_t head = r.u8("an input");
        uint64_t wait = head >> 3;
        if (wait == kLongWait) wait += r.varint("an input's tick");
        if (r.failed()) return refuse(r.error());
        in.kind = static_cast<InputKind>(head & 7);
        tick += wait;
        if (tick > kMaxTicks) return refuse("an input after the last tick a battle may have");
        in.tick = static_cast<uint32_t>(tick);
        if (isTouch(in.kind)) {
            x += r.zigzag("a touch's x");
            y += r.zigzag("a touch's y");
            if (r.failed()) return refuse(r.error());
            if (x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate ||
                y > kMaxCoordinate)
                return refuse("input " + std::to_string(i) + " touches outside any window");
            in.x = static_cast<int32_t>(x);
            in.y = static_cast<int32_t>(y);
        }
        rec.inputs.push_back(in);
    }
    const uint8_t outcome = r.u8("the outcome");
    rec.result.score = r.i32("the score");
    rec.result.hp = r.i32("the hit points");
    rec.result.round = r.i32("the round");
    rec.result.ticks = r.varint("the battle's ticks");
    if (r.failed()) return refuse(r.error());
    // Tested as a plain byte before the cast, so the record never holds an outcome without a name.
    if (outcome > static_cast<uint8_t>(Outcome::Loss)) return refuse("unknown outcome");
    rec.result.outcome = static_cast<Outcome>(outcome);
    if (rec.result.ticks > kMaxTicks) return refuse("longer than a battle may be");
    // Waits can't be negative, so the last input has the highest tick and checking it alone is
    // enough.
    if (!rec.inputs.empty() && rec.inputs.back().tick > rec.result.ticks)
        return refuse("an input after the battle's end");
    // The reader's range includes the checksum, so exactly its 4 bytes must remain. Fewer means
    // the fields ran into it, more means something follows the result.
    if (r.left() != 4) return refuse("bytes after the result");
    return rec;
}

// Packs the hash's hex text two digits to a byte, high digit first: "a7" gives 10 << 4 | 7 = 167.
// Text shorter than 64 digits leaves the remaining bytes zero.
std::array<uint8_t, 32> BattleRecord::digestOf(const std::string& settingsText) {
    const std::string hexText = Digest::sha256Hex(settingsText);
    std::array<uint8_t, 32> out{};
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        return 0;
    };
    for (size_t i = 0; i < out.size() && 2 * i + 1 < hexText.size(); ++i)
        out[i] = static_cast<uint8_t>(nibble(hexText[2 * i]) << 4 | nibble(hexText[2 * i + 1]));
    return out;
}

// Gives 64 lowercase digits, high half of each byte first, matching the order digestOf reads.
std::string BattleRecord::hex(const std::array<uint8_t, 32>& digest) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Returns string literals, so the caller frees nothing. A value outside the enum also ends up as
// "none".
const char* BattleRecord::outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Win:
        return "win";
    case Outcome::Loss:
        return "loss";
    case Outcome::None:
        break;
    }
    return "none";
}
