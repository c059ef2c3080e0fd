/*
 * Parses a property list with libplist, copies the tree into PlistNode values and then frees the
 * library's tree, so nothing returned points into libplist memory. parse guards the input and owns
 * the library's tree; copyOf walks it and converts node by node.
 */
#include "platform/services/LibplistReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {

namespace {

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist allocates the iterator with malloc and leaves freeing it to the caller.
struct IterDeleter {
    void operator()(plist_dict_iter it) const { std::free(it); }
};

// The nesting was checked before parsing (PlistDepth), so one level of recursion per
// container is bounded.
PlistNode copyOf(plist_t node) {
    PlistNode out;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out.type = PlistNode::Type::Boolean;
        out.boolean = b != 0;
        break;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist keeps negative integers in the same node type as their bit pattern.
        out.type = PlistNode::Type::Integer;
        // A node whose 64 bits are all set comes out as -1.
        out.integer = static_cast<int64_t>(u);
        break;
    }
    case PLIST_REAL:
        out.type = PlistNode::Type::Real;
        plist_get_real_val(node, &out.real);
        break;
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        out.type = s ? PlistNode::Type::String : PlistNode::Type::Other;
        // The pointer belongs to the node, so the text is copied, and by length, which keeps any
        // NUL bytes in it.
        if (s) out.text.assign(s, static_cast<size_t>(len));
        break;
    }
    case PLIST_ARRAY: {
        out.type = PlistNode::Type::Array;
        const uint32_t n = plist_array_get_size(node);
        out.items.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            out.items.push_back(copyOf(plist_array_get_item(node, i)));
        break;
    }
    case PLIST_DICT: {
        out.type = PlistNode::Type::Dict;
        out.members.reserve(plist_dict_get_size(node));
        plist_dict_iter raw = nullptr;
        plist_dict_new_iter(node, &raw);
        std::unique_ptr<void, IterDeleter> iter(raw);
        while (iter) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy for the caller to free, while the value still belongs to the
            // dictionary.
            plist_dict_next_item(node, iter.get(), &key, &value);
            // A null key marks the end of the dictionary.
            if (!key) break;
            std::string name(key);
            std::free(key);
            out.members.emplace_back(std::move(name), copyOf(value));
        }
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace

std::optional<PlistNode> LibplistReader::parse(const char* data, size_t size) {
    // plist_from_memory takes a 32-bit length, so the cast below would cut a larger size:
    // 4294967297 would become 1.
    if (!data || size > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data, static_cast<uint32_t>(size), &raw);
    // Frees the tree on return, after copyOf has finished with it.
    PlistPtr root(raw);
    if (!raw) return std::nullopt;
    return copyOf(raw);
}

} // namespace platform
