// Prints each property list given on the command line as one JSON line, as the browser
// build's sheet reader (WebPlistReader.cpp) understands it: {"file": ..., "tree": ...} with null
// for a list it refuses. tests/web/test_plist_reader.py compares this with Python's plistlib.
#include "platform/backends/web/WebPlistReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void quoted(std::string& out, const char* s, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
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

using platform::PlistNode;

void write(std::string& out, const PlistNode& node, int depth) {
    // Bounds the recursion. The root is at depth 0, so a node at depth 65 is replaced by a marker
    // string and the line remains well-formed.
    if (depth > 64) {
        out += "\"(too deep)\"";
        return;
    }
    switch (node.type) {
    case PlistNode::Type::Dict: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : node.members) {
            if (!first) out.push_back(',');
            first = false;
            quoted(out, key.c_str(), std::string(key.c_str()).size());
            out.push_back(':');
            write(out, value, depth + 1);
        }
        out.push_back('}');
        break;
    }
    case PlistNode::Type::String:
        quoted(out, node.text.data(), node.text.size());
        break;
    case PlistNode::Type::Integer:
        out += std::to_string(node.integer);
        break;
    case PlistNode::Type::Real: {
        char buf[64];
        // Seventeen significant digits are enough to read the same double back.
        std::snprintf(buf, sizeof buf, "%.17g", node.real);
        out += buf;
        // Keeps a whole real distinct from an integer: 2.0 prints as "2" and becomes "2.0", while
        // "1e+20" is left alone. The "n" catches inf and nan.
        if (std::string(buf).find_first_of(".eEn") == std::string::npos) out += ".0";
        break;
    }
    case PlistNode::Type::Boolean:
        out += node.boolean ? "true" : "false";
        break;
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
            // Ends the run at the first file that cannot be opened, whereas a list the reader
            // refuses gives null and the loop goes on.
            return 2;
        }
        std::vector<char> bytes;
        static char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        platform::WebPlistReader reader;
        std::optional<PlistNode> root = reader.parse(bytes.data(), bytes.size());
        std::string out = "{\"file\":";
        quoted(out, argv[i], std::string(argv[i]).size());
        out += ",\"tree\":";
        if (root)
            write(out, *root, 0);
        else
            out += "null";
        out += "}\n";
        // fputs stops at a zero byte, but quoted() has escaped them.
        std::fputs(out.c_str(), stdout);
    }
    return 0;
}
