// The battle record reader: any bytes are read back or refused with a reason, never a crash,
// and within its caps. Most mutations only break the checksum, so each input is also read with
// a good checksum appended: that way the fuzzer reaches every field's checks. A record that is
// read back must encode to bytes that read back as the same record.

#include "battle/BattleRecord.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(const std::string& bytes) {
    std::string error;
    const std::optional<BattleRecord> rec = BattleRecord::decode(bytes, &error);
    if (!rec) {
        if (error.empty()) fuzzsupport::fail("refused without a reason");
        return;
    }
    if (rec->inputs.size() > BattleRecord::kMaxInputs) fuzzsupport::fail("too many inputs");
    if (rec->result.ticks > BattleRecord::kMaxTicks) fuzzsupport::fail("too many ticks");
    uint32_t last = 0;
    for (const BattleRecord::Input& in : rec->inputs) {
        if (in.tick < last) fuzzsupport::fail("inputs out of order");
        if (in.tick > rec->result.ticks) fuzzsupport::fail("an input after the end");
        last = in.tick;
    }
    std::string again;
    const std::optional<BattleRecord> back = BattleRecord::decode(rec->encode(), &again);
    if (!back) fuzzsupport::fail("a record read back does not read again");
    // NaN is the one value that is not equal to itself; the reader refuses NaN in every float.
    if (!(*back == *rec)) fuzzsupport::fail("a record read back reads again as another");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    std::string sealed = bytes;
    const uint32_t crc = battleRecordCrc32(data, size);
    for (int i = 0; i < 4; ++i)
        sealed.push_back(static_cast<char>(crc >> (8 * i)));
    check(sealed);
    return 0;
}
