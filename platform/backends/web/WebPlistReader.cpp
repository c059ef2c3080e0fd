/*
 * Turns XML property list text into a PlistNode tree in one forward pass. WebPlistReader::parse
 * wraps the caller's bytes in a Reader, whose loop handles one tag per turn and moves m_pos past
 * it. Containers wait on a stack until their closing tag, then move into their parent, while
 * scalars are placed at once. Two lambdas share that stack: claim decides whether a value may
 * stand here and takes its key, and place stores it, so claim has to come first. Text passes
 * through decodeText before it is used.
 */
#include "platform/backends/web/WebPlistReader.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A reader for the XML property lists our asset generator writes: dict, array, key, string,
// integer, real, true and false, the five predefined entities and numeric character
// references. Anything else (data, date, a malformed tag) makes the whole list unreadable,
// which the sheet loader reports as a missing sheet. Depth is checked by the caller before
// parsing (PlistDepth), and the reader itself keeps an explicit stack, not recursion.

namespace platform {

namespace {

using Type = PlistNode::Type;

// Copies raw to out, replacing each entity with its UTF-8 bytes. On false, out may hold a partial
// result, so the caller has to drop it.
bool decodeText(std::string_view raw, std::string& out) {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        const size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) return false;
        // The name between '&' and ';': for "&lt;" semi is i + 3, so the length is 2 and e is
        // "lt".
        std::string_view e = raw.substr(i + 1, semi - i - 1);
        if (e == "amp")
            out.push_back('&');
        else if (e == "lt")
            out.push_back('<');
        else if (e == "gt")
            out.push_back('>');
        else if (e == "quot")
            out.push_back('"');
        else if (e == "apos")
            out.push_back('\'');
        else if (e.size() > 1 && e[0] == '#') {
            const bool hex = e[1] == 'x' || e[1] == 'X';
            // strtoul needs a terminated string, which a view into the document is not.
            std::string digits(e.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The empty check catches "&#x;", where strtoul stops at once on the terminator and
            // *end alone would look fine. A number too large for unsigned long comes back as the
            // maximum and fails the range test.
            if (digits.empty() || *end != '\0' || cp > 0x10FFFF || cp == 0) return false;
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                // Two bytes: "&#233;" is 0xE9, giving 0xC3 0xA9.
                out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                // Three bytes: "&#x20AC;" gives 0xE2 0x82 0xAC.
                out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        } else {
            return false;
        }
        // Leaves i on the semicolon; the loop's increment then steps past it.
        i = semi;
    }
    return true;
}

// Good for one parse: m_pos is not rewound afterwards. It holds only a view, so the caller's
// buffer must stay alive until parse returns; the nodes own their decoded text.
class Reader {
  public:
    explicit Reader(std::string_view s) : m_s(s) {}

    std::optional<PlistNode> parse() {
        std::optional<PlistNode> root;
        bool rootTaken = false;
        // Containers being filled, each with the key it goes under in its parent (a dict's),
        // and for a dict, the key waiting for its value.
        struct Open {
            PlistNode node;
            std::string parentKey;
            std::string key;
            bool haveKey = false;
        };
        std::vector<Open> open;
        // Whether a value may come here; a dict's waiting key is taken for it.
        auto claim = [&](std::string& parentKey) -> bool {
            if (open.empty()) {
                // A second top-level value is refused. The flag is needed because root stays empty
                // until the outermost container closes.
                if (rootTaken) return false;
                rootTaken = true;
                return true;
            }
            Open& top = open.back();
            if (top.node.type == Type::Array) return true;
            // In a dict, a value without a key before it is an error.
            if (!top.haveKey) return false;
            parentKey = std::move(top.key);
            top.haveKey = false;
            return true;
        };
        auto place = [&](PlistNode n, std::string parentKey) {
            if (open.empty()) {
                root = std::move(n);
                return;
            }
            // Members are appended without a lookup, so a repeated key yields two entries in
            // document order.
            PlistNode& parent = open.back().node;
            if (parent.type == Type::Array)
                parent.items.push_back(std::move(n));
            else
                parent.members.emplace_back(std::move(parentKey), std::move(n));
        };
        bool inPlist = false;
        while (true) {
            const size_t lt = m_s.find('<', m_pos);
            if (lt == std::string_view::npos) break;
            // Only whitespace may stand between tags; stray text fails the parse.
            if (!blank(m_s.substr(m_pos, lt - m_pos))) return std::nullopt;
            m_pos = lt;
            if (startsWith("<?")) {
                if (!skipPast("?>")) return std::nullopt;
                continue;
            }
            // Must be tested before "<!", which also matches a comment but would end it at the
            // first '>' inside.
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return std::nullopt;
                continue;
            }
            if (startsWith("<!")) {
                if (!skipPast(">")) return std::nullopt;
                continue;
            }
            const size_t gt = m_s.find('>', m_pos);
            if (gt == std::string_view::npos) return std::nullopt;
            std::string_view tag = m_s.substr(m_pos + 1, gt - m_pos - 1);
            m_pos = gt + 1;
            const bool closing = !tag.empty() && tag[0] == '/';
            const bool selfClosing = !tag.empty() && tag.back() == '/';
            std::string_view name = tag.substr(closing ? 1 : 0);
            if (selfClosing) name.remove_suffix(1);
            // Drops attributes and trailing space: `plist version="1.0"` becomes "plist", and
            // `dict /`, its slash already removed, becomes "dict".
            name = name.substr(0, name.find_first_of(" \t\r\n"));
            if (name == "plist") {
                inPlist = !closing;
                continue;
            }
            if (!inPlist) return std::nullopt;
            if (closing) {
                // A waiting key here means the dict ends with a key that has no value.
                if (open.empty() || open.back().haveKey) return std::nullopt;
                const Type want = name == "dict" ? Type::Dict : Type::Array;
                // want falls back to Array for every name but "dict", so the name itself has to be
                // checked too.
                if ((name != "dict" && name != "array") || open.back().node.type != want)
                    return std::nullopt;
                // Popped before placing, because place takes the top of the stack as the parent.
                Open done = std::move(open.back());
                open.pop_back();
                place(std::move(done.node), std::move(done.parentKey));
                continue;
            }
            if (name == "dict" || name == "array") {
                std::string parentKey;
                if (!claim(parentKey)) return std::nullopt;
                PlistNode n;
                n.type = name == "dict" ? Type::Dict : Type::Array;
                // `<dict/>` has no closing tag to wait for, so it is placed as an empty container
                // right away.
                if (selfClosing)
                    place(std::move(n), std::move(parentKey));
                else
                    open.push_back({std::move(n), std::move(parentKey), {}, false});
                continue;
            }
            if (name == "true" || name == "false") {
                if (!selfClosing) return std::nullopt;
                std::string parentKey;
                if (!claim(parentKey)) return std::nullopt;
                PlistNode n;
                n.type = Type::Boolean;
                n.boolean = name == "true";
                place(std::move(n), std::move(parentKey));
                continue;
            }
            // A text element: key, string, integer or real.
            std::string text;
            // A self-closed element leaves text empty: `<string/>` is an empty string, while
            // `<integer/>` fails below.
            if (!selfClosing) {
                const std::string close = "</" + std::string(name) + ">";
                const size_t end = m_s.find(close, m_pos);
                if (end == std::string_view::npos) return std::nullopt;
                std::string_view raw = m_s.substr(m_pos, end - m_pos);
                m_pos = end + close.size();
                // A '<' before the closing tag means nested markup, such as a child element,
                // comment or CDATA section, and is refused.
                if (raw.find('<') != std::string_view::npos || !decodeText(raw, text))
                    return std::nullopt;
            }
            if (name == "key") {
                if (open.empty() || open.back().node.type != Type::Dict || open.back().haveKey)
                    return std::nullopt;
                open.back().key = std::move(text);
                open.back().haveKey = true;
                continue;
            }
            PlistNode n;
            if (name == "string") {
                n.type = Type::String;
                n.text = std::move(text);
            } else if (name == "integer") {
                char* end = nullptr;
                const long long v = std::strtoll(text.c_str(), &end, 10);
                // Trailing characters fail: "12px" stops at 'p'. Empty text needs its own test
                // because end then already points at the terminator.
                if (text.empty() || *end != '\0') return std::nullopt;
                n.type = Type::Integer;
                n.integer = static_cast<int64_t>(v);
            } else if (name == "real") {
                char* end = nullptr;
                n.real = std::strtod(text.c_str(), &end);
                if (text.empty() || *end != '\0') return std::nullopt;
                n.type = Type::Real;
            } else {
                return std::nullopt;
            }
            std::string parentKey;
            if (!claim(parentKey)) return std::nullopt;
            place(std::move(n), std::move(parentKey));
        }
        // Reached when no '<' is left: unclosed containers or trailing text fail. A list without a
        // value returns the empty root.
        if (!open.empty() || !blank(m_s.substr(m_pos))) return std::nullopt;
        return root;
    }

  private:
    static bool blank(std::string_view s) {
        return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }
    // substr shortens the piece near the end of the text, so a short remainder compares unequal.
    bool startsWith(std::string_view p) const { return m_s.substr(m_pos, p.size()) == p; }
    bool skipPast(std::string_view p) {
        const size_t at = m_s.find(p, m_pos);
        if (at == std::string_view::npos) return false;
        m_pos = at + p.size();
        return true;
    }
    std::string_view m_s;
    size_t m_pos = 0;
};

} // namespace

// Null data and text without a value both give nullopt.
std::optional<PlistNode> WebPlistReader::parse(const char* data, size_t size) {
    if (!data) return std::nullopt;
    return Reader(std::string_view(data, size)).parse();
}

} // namespace platform
