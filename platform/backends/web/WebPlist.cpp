/*
 * Turns XML property list text into a tree of heap nodes and serves it through libplist's C
 * functions, so callers of that library need no changes. The text goes through a Reader once,
 * which gives either a complete tree or null. The getters then check a node's type before touching
 * its value and leave the output alone when it doesn't match. Child handles and string pointers
 * point into the tree, so they are valid only until the root is freed. Iterators and the keys they
 * give out are separate malloc blocks that belong to the caller.
 */
#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A reader for the XML property lists our asset generator writes: dict, array, key, string,
// integer, real, true and false, the five predefined entities and numeric character
// references. Anything else (data, date, a malformed tag) makes the whole list unreadable,
// which the sheet loader reports as a missing sheet. Depth is checked by the caller before
// parsing (PlistDepth), and the reader itself keeps an explicit stack, not recursion.

namespace {

// The type decides which value field counts; the others keep their defaults. Children are owned
// through raw pointers and there is no destructor, so a tree has to go through freeTree().
struct Node {
    plist_type type = PLIST_NONE;
    std::string text; // string value
    double real = 0;
    uint64_t uint = 0;
    bool boolean = false;
    std::vector<std::pair<std::string, Node*>> members; // dict, in document order
    std::vector<Node*> items;                           // array
};

// Children are pushed before their parent is deleted, since the parent holds the only pointers to
// them. A null root is accepted, which fail() relies on when nothing was parsed yet.
void freeTree(Node* root) {
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        for (auto& m : n->members)
            stack.push_back(m.second);
        for (Node* i : n->items)
            stack.push_back(i);
        delete n;
    }
}

// Replaces entities with UTF-8 text and returns false on an unknown or unterminated one, when the
// output may be half filled. In "a&amp;b" the ampersand is at 1 and the semicolon at 5; i jumps to
// 5 and the loop's increment goes on at "b".
bool decodeText(std::string_view raw, std::string& out) {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        const size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) return false;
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
            // Both "#x41" and "#65" give 65: the prefix is cut off and the rest is read in base 16
            // or 10.
            const bool hex = e[1] == 'x' || e[1] == 'X';
            std::string digits(e.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // Leftover characters mean the number was malformed. Zero is refused because a NUL
            // would cut the text short for readers of the C string.
            if (digits.empty() || *end != '\0' || cp > 0x10FFFF || cp == 0) return false;
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                // Two bytes, five bits then six: 0xE9 becomes 0xC3 0xA9.
                out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                // Three bytes, four bits then six and six: 0x20AC becomes 0xE2 0x82 0xAC.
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
        i = semi;
    }
    return true;
}

// Keeps a view, not a copy, so the text must outlive the parse. The position only moves forward,
// so one Reader parses once.
class Reader {
  public:
    explicit Reader(std::string_view s) : m_s(s) {}

    // The caller owns the returned root. Null means malformed input, or a text without any value
    // in it.
    Node* parse() {
        Node* root = nullptr;
        // Containers being filled; for a dict, the key waiting for its value.
        struct Open {
            Node* node;
            std::string key;
            bool haveKey = false;
        };
        std::vector<Open> open;
        // Links a node into the tree as soon as it is made, so freeing the root is enough after a
        // later error. On false the node is still the caller's to delete: that happens for a
        // second top-level value and for a dict value without a key.
        auto attach = [&](Node* n) -> bool {
            if (open.empty()) {
                if (root) return false;
                root = n;
                return true;
            }
            Open& top = open.back();
            if (top.node->type == PLIST_ARRAY) {
                top.node->items.push_back(n);
                return true;
            }
            if (!top.haveKey) return false;
            top.node->members.emplace_back(std::move(top.key), n);
            top.haveKey = false;
            return true;
        };
        bool inPlist = false;
        while (true) {
            const size_t lt = m_s.find('<', m_pos);
            if (lt == std::string_view::npos) break;
            // Between tags only whitespace may stand; text belongs inside the text elements
            // handled below.
            if (!blank(m_s.substr(m_pos, lt - m_pos))) return fail(root);
            m_pos = lt;
            if (startsWith("<?")) {
                if (!skipPast("?>")) return fail(root);
                continue;
            }
            // Must come before the "<!" case, which also matches a comment but would stop at the
            // first ">" inside it.
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return fail(root);
                continue;
            }
            if (startsWith("<!")) {
                if (!skipPast(">")) return fail(root);
                continue;
            }
            const size_t gt = m_s.find('>', m_pos);
            if (gt == std::string_view::npos) return fail(root);
            std::string_view tag = m_s.substr(m_pos + 1, gt - m_pos - 1);
            m_pos = gt + 1;
            const bool closing = !tag.empty() && tag[0] == '/';
            const bool selfClosing = !tag.empty() && tag.back() == '/';
            std::string_view name = tag.substr(closing ? 1 : 0);
            if (selfClosing) name.remove_suffix(1);
            // Drops attributes: plist version="1.0" becomes plist. Without whitespace the whole
            // name is kept.
            name = name.substr(0, name.find_first_of(" \t\r\n"));
            if (name == "plist") {
                inPlist = !closing;
                continue;
            }
            if (!inPlist) return fail(root);
            if (closing) {
                // A dict can't close while a key still waits for its value.
                if (open.empty() || open.back().haveKey) return fail(root);
                // Any name but dict gives the array type here, so the next test has to check the
                // name as well.
                const plist_type want = name == "dict" ? PLIST_DICT : PLIST_ARRAY;
                if ((name != "dict" && name != "array") || open.back().node->type != want)
                    return fail(root);
                open.pop_back();
                continue;
            }
            if (name == "dict" || name == "array") {
                Node* n = new Node();
                n->type = name == "dict" ? PLIST_DICT : PLIST_ARRAY;
                if (!attach(n)) {
                    delete n;
                    return fail(root);
                }
                // An empty container has no end tag to pop it, so it isn't opened. The stack only
                // borrows the node; the tree already owns it.
                if (!selfClosing) open.push_back({n, {}, false});
                continue;
            }
            if (name == "true" || name == "false") {
                if (!selfClosing) return fail(root);
                Node* n = new Node();
                n->type = PLIST_BOOLEAN;
                n->boolean = name == "true";
                if (!attach(n)) {
                    delete n;
                    return fail(root);
                }
                continue;
            }
            // A text element: key, string, integer or real.
            std::string text;
            // A self-closing element leaves the text empty, which is fine for a key or string but
            // is refused for a number.
            if (!selfClosing) {
                const std::string close = "</" + std::string(name) + ">";
                const size_t end = m_s.find(close, m_pos);
                if (end == std::string_view::npos) return fail(root);
                std::string_view raw = m_s.substr(m_pos, end - m_pos);
                m_pos = end + close.size();
                // The search runs to the first matching end tag, so a "<" in between means nested
                // markup, such as a comment or another element, and is refused.
                if (raw.find('<') != std::string_view::npos || !decodeText(raw, text))
                    return fail(root);
            }
            if (name == "key") {
                if (open.empty() || open.back().node->type != PLIST_DICT || open.back().haveKey)
                    return fail(root);
                open.back().key = std::move(text);
                open.back().haveKey = true;
                continue;
            }
            Node* n = new Node();
            if (name == "string") {
                n->type = PLIST_STRING;
                n->text = std::move(text);
            } else if (name == "integer") {
                char* end = nullptr;
                const long long v = std::strtoll(text.c_str(), &end, 10);
                // The empty check is needed because strtoll stops at the terminator of an empty
                // text too, which would pass as 0. Trailing characters, even a space, are refused.
                if (text.empty() || *end != '\0') {
                    delete n;
                    return fail(root);
                }
                n->type = PLIST_UINT;
                // Negative numbers wrap: -1 is stored as the largest 64-bit value, and a caller
                // gets -1 back by casting to a signed 64-bit type.
                n->uint = static_cast<uint64_t>(v);
            } else if (name == "real") {
                char* end = nullptr;
                n->real = std::strtod(text.c_str(), &end);
                if (text.empty() || *end != '\0') {
                    delete n;
                    return fail(root);
                }
                n->type = PLIST_REAL;
            } else {
                delete n;
                return fail(root);
            }
            if (!attach(n)) {
                delete n;
                return fail(root);
            }
        }
        // A container left open, or text after the last tag, makes the list unreadable.
        if (!open.empty() || !blank(m_s.substr(m_pos))) return fail(root);
        return root;
    }

  private:
    static bool blank(std::string_view s) {
        return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }
    bool startsWith(std::string_view p) const { return m_s.substr(m_pos, p.size()) == p; }
    bool skipPast(std::string_view p) {
        const size_t at = m_s.find(p, m_pos);
        if (at == std::string_view::npos) return false;
        m_pos = at + p.size();
        return true;
    }
    // Frees whatever was attached so far. Nodes still on the open stack are part of that tree and
    // need no freeing of their own.
    static Node* fail(Node* root) {
        freeTree(root);
        return nullptr;
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

Node* node(plist_t p) {
    return static_cast<Node*>(p);
}

// An index into the dict's members, which stay unchanged once parsing is done.
struct Iter {
    size_t next;
};

} // namespace

extern "C" {

// The output is set to null for null data and for an unreadable list, so callers test the handle.
void plist_from_memory(const char* data, uint32_t length, plist_t* plist) {
    if (!plist) return;
    *plist = data ? Reader(std::string_view(data, length)).parse() : nullptr;
}

// Meant for the root: a child freed on its own would leave its parent with a dangling pointer.
void plist_free(plist_t plist) {
    freeTree(node(plist));
}

plist_type plist_get_node_type(plist_t n) {
    return n ? node(n)->type : PLIST_NONE;
}

plist_t plist_dict_get_item(plist_t n, const char* key) {
    if (!n || node(n)->type != PLIST_DICT || !key) return nullptr;
    // The last of duplicate keys wins, as libplist's does.
    Node* found = nullptr;
    for (auto& m : node(n)->members)
        if (m.first == key) found = m.second;
    return found;
}

// Counts entries as written, so a key given twice counts twice although a lookup finds only the
// last.
uint32_t plist_dict_get_size(plist_t n) {
    return n && node(n)->type == PLIST_DICT ? static_cast<uint32_t>(node(n)->members.size()) : 0;
}

// The dict isn't remembered, so each step must be given the same one. The block comes from malloc
// because callers of libplist release it with free. If the allocation fails, the null iterator
// reads as an iteration already at its end.
void plist_dict_new_iter(plist_t, plist_dict_iter* iter) {
    if (!iter) return;
    auto* it = static_cast<Iter*>(std::malloc(sizeof(Iter)));
    if (it) it->next = 0;
    *iter = it;
}

void plist_dict_next_item(plist_t n, plist_dict_iter iter, char** key, plist_t* val) {
    // Cleared first, so null outputs tell the caller that the dict is exhausted.
    if (key) *key = nullptr;
    if (val) *val = nullptr;
    auto* it = static_cast<Iter*>(iter);
    if (!n || !it || node(n)->type != PLIST_DICT || it->next >= node(n)->members.size()) return;
    // Steps in document order, duplicates included. The key is a copy for the caller to free,
    // while the value stays owned by the tree.
    auto& m = node(n)->members[it->next++];
    if (key) {
        *key = static_cast<char*>(std::malloc(m.first.size() + 1));
        if (*key) std::memcpy(*key, m.first.c_str(), m.first.size() + 1);
    }
    if (val) *val = m.second;
}

// The length leaves out the terminator and counts bytes, not characters.
const char* plist_get_string_ptr(plist_t n, uint64_t* length) {
    if (!n || node(n)->type != PLIST_STRING) return nullptr;
    if (length) *length = node(n)->text.size();
    return node(n)->text.c_str();
}

// On a type mismatch the output keeps its old value, here and in the two getters below, so callers
// should initialize it first.
void plist_get_bool_val(plist_t n, uint8_t* val) {
    if (val && n && node(n)->type == PLIST_BOOLEAN) *val = node(n)->boolean ? 1 : 0;
}

void plist_get_uint_val(plist_t n, uint64_t* val) {
    if (val && n && node(n)->type == PLIST_UINT) *val = node(n)->uint;
}

// Numbers aren't converted: an integer element is not readable as a real, nor the other way round.
void plist_get_real_val(plist_t n, double* val) {
    if (val && n && node(n)->type == PLIST_REAL) *val = node(n)->real;
}
}
