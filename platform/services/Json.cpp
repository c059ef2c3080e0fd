/*
 * Turns JSON text into a tree of JsonValue nodes. Json::parse runs RapidJSON's event reader over
 * the text, and TreeBuilder answers each event by creating a node and hanging it under the
 * innermost open container. Neither parsing nor freeing the tree recurses per level, so nesting
 * costs heap rather than call stack. On failure the caller gets null and, if asked for, a reason.
 */
#include "platform/services/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace platform {

JsonValue::~JsonValue() {
    // Each node's children are moved to this list before the node is destroyed, so the list takes
    // the place of the call stack.
    std::vector<std::unique_ptr<JsonValue>> work = std::move(m_children);
    while (!work.empty()) {
        std::unique_ptr<JsonValue> node = std::move(work.back());
        work.pop_back();
        for (auto& child : node->m_children)
            work.push_back(std::move(child));
        node->m_children.clear();
    } // each node dies childless, so its own destructor does no further work
}

const JsonValue* JsonValue::member(std::string_view name) const {
    // A linear scan in document order, so the first of several duplicates wins; a scalar has no
    // children and gives null.
    for (const auto& child : m_children)
        if (child->name() == name) return child.get();
    return nullptr;
}

namespace {

// Builds the tree from the reader's events with an explicit stack of open containers.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
  public:
    std::unique_ptr<JsonValue> root;
    // A handler that returns false gives the reader only a generic termination error; this flag
    // lets parse name the real cause.
    bool tooDeep = false;

    bool Null() { return scalar(JsonKind::Null, "null"); }
    bool Bool(bool b) { return scalar(b ? JsonKind::True : JsonKind::False, b ? "true" : "false"); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return scalar(JsonKind::Number, std::string(s, n));
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return scalar(JsonKind::String, std::string(s, n));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        // Held until the value's own event arrives, where make turns it into the node's name. The
        // text is copied because the reader's buffer does not outlast the event.
        m_key.assign(s, n);
        return true;
    }
    bool StartObject() { return open(JsonKind::Object); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(JsonKind::Array); }
    bool EndArray(rapidjson::SizeType) { return close(); }

  private:
    std::unique_ptr<JsonValue> make(JsonKind kind, std::string text) {
        std::string name;
        if (!m_open.empty() && m_open.back()->kind() == JsonKind::Object) name = std::move(m_key);
        // A moved-from string has an unspecified value, so it is cleared explicitly before the
        // next key.
        m_key.clear();
        return std::make_unique<JsonValue>(kind, std::move(name), std::move(text));
    }
    JsonValue* attach(std::unique_ptr<JsonValue> node) {
        // The raw pointer stays valid after the move: the node lives on the heap and only its
        // owner changes, even when the parent's child list grows.
        JsonValue* raw = node.get();
        if (m_open.empty())
            root = std::move(node);
        else
            m_open.back()->addChild(std::move(node));
        return raw;
    }
    bool scalar(JsonKind kind, std::string text) {
        attach(make(kind, std::move(text)));
        return true;
    }
    bool open(JsonKind kind) {
        // The size counts containers already open, so the 256th nested one is accepted (255 open)
        // and the 257th stops the parse.
        if (static_cast<int>(m_open.size()) >= Json::kMaxDepth) {
            tooDeep = true;
            return false;
        }
        m_open.push_back(attach(make(kind, std::string())));
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    std::vector<JsonValue*> m_open;
    std::string m_key;
};

} // namespace

std::unique_ptr<JsonValue> Json::parse(std::string_view text, std::string* error) {
    auto setError = [error](std::string why) {
        if (error) *error = std::move(why);
    };
    if (text.size() > kMaxInputBytes) {
        setError("JSON text too large");
        return nullptr;
    }
    // Iterative parsing keeps the reader itself off the call stack, numbers as strings makes it
    // call RawNumber with the literal text, and validation rejects malformed UTF-8.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                                rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseValidateEncodingFlag;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    rapidjson::Reader reader;
    TreeBuilder builder;
    const rapidjson::ParseResult ok = reader.Parse<kFlags>(input, builder);
    if (!ok) {
        if (builder.tooDeep)
            setError("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
        else
            setError(std::string(rapidjson::GetParseError_En(ok.Code())) + " at offset " +
                     std::to_string(ok.Offset()));
        return nullptr; // the partial tree is freed by the builder, without recursion
    }
    if (error) error->clear();
    // The move is required: root is a member of a local, not a local itself, so it would not be
    // moved implicitly.
    return std::move(builder.root);
}

} // namespace platform
