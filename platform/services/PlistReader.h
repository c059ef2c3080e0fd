#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One value of a property list, as the sheet loader reads it. Integers keep their sign
// (libplist hands out their bit pattern unsigned; the reader converts).
struct PlistNode {
    struct Member;
    enum class Type { Boolean, Integer, Real, String, Array, Dict, Other };
    Type type = Type::Other;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<Member> members;  // a dict's, in document order
    std::vector<PlistNode> items; // an array's

    bool isDict() const { return type == Type::Dict; }
    // A dict's value under `key` (the last of duplicate keys); null when there is none or
    // this is not a dict.
    const PlistNode* find(std::string_view key) const;
};

// One key of a dict with its value, named like a pair's members. (A std::pair of the node
// inside the node would need the node complete: libstdc++ refuses that under clang.)
struct PlistNode::Member {
    Member() = default;
    Member(std::string key, PlistNode value) : first(std::move(key)), second(std::move(value)) {}
    std::string first;
    PlistNode second;
};

// Parses a whole property list: libplist on the desktop, the browser build's own reader of
// our XML lists there. Callers check the nesting first (PlistDepth.h): the tree is freed
// recursively.
class PlistReader {
  public:
    virtual ~PlistReader() = default;
    // The list's root; nullopt when the bytes are not a property list this reader accepts.
    virtual std::optional<PlistNode> parse(const char* data, size_t size) = 0;

    // The backend's reader (made on first use; see DefaultServices.h).
    static PlistReader& instance();
    // Replaces it (null: back to the backend's).
    static void setInstance(std::unique_ptr<PlistReader> reader);
};

} // namespace platform
