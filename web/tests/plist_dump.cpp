// Prints each property list given on the command line as one JSON line, as the browser
// build's sheet reader (WebPlist.cpp) understands it: {"file": ..., "tree": ...} with null for
// a list it refuses. tests/web/test_plist_reader.py compares this with Python's plistlib.
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Appends n bytes of s as a JSON string. Bytes from 0x20 up, apart from the quote and backslash,
// pass through unchanged, so UTF-8 sequences stay as they are.
void quoted(std::string& out, const char* s, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative without this cast and would
        // fall into the control character branch.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// Appends node to out as JSON, calling itself for dictionary values. Types without a case, arrays
// among them, become the string "(other)".
void write(std::string& out, plist_t node, int depth) {
    // The root is depth 0, so a node at depth 65 is replaced by a marker string, which bounds the
    // recursion.
    if (depth > 64) {
        out += "\"(too deep)\"";
        return;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        out.push_back('{');
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool first = true;
        while (true) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end of the dictionary. Each key is a copy to be freed here,
            // while the value still belongs to node.
            if (!key) break;
            if (!first) out.push_back(',');
            first = false;
            quoted(out, key, std::string(key).size());
            out.push_back(':');
            write(out, value, depth + 1);
            std::free(key);
        }
        std::free(it);
        out.push_back('}');
        break;
    }
    case PLIST_STRING: {
        uint64_t n = 0;
        const char* s = plist_get_string_ptr(node, &n);
        quoted(out, s, n);
        break;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The signed cast turns the 64-bit pattern of all ones into -1.
        out += std::to_string(static_cast<int64_t>(v));
        break;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        char buf[64];
        // 17 significant digits are enough for a double to survive the round trip through text.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        out += buf;
        // Keeps reals distinct from integers: 2.0 prints as "2" and becomes "2.0", while "1e+20"
        // is left alone.
        if (std::string(buf).find_first_of(".eEn") == std::string::npos) out += ".0";
        break;
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        out += v ? "true" : "false";
        break;
    }
    default:
        out += "\"(other)\"";
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        FILE* f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            // Stops at the first unreadable file; lines for earlier arguments have already been
            // written.
            return 2;
        }
        std::vector<char> bytes;
        static char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        std::string out = "{\"file\":";
        quoted(out, argv[i], std::string(argv[i]).size());
        out += ",\"tree\":";
        // root is still null if parsing produced no tree.
        if (root)
            write(out, root, 0);
        else
            out += "null";
        out += "}\n";
        std::fputs(out.c_str(), stdout);
        plist_free(root);
    }
    return 0;
}
