/*
 * Looks up dictionary values and holds the process-wide reader, created on demand and replaceable.
 */
#include "platform/services/PlistReader.h"

#include "platform/services/DefaultServices.h"

namespace platform {

namespace {

std::unique_ptr<PlistReader>& current() {
    static std::unique_ptr<PlistReader> reader;
    return reader;
}

} // namespace

const PlistNode* PlistNode::find(std::string_view key) const {
    if (type != Type::Dict) return nullptr;
    const PlistNode* found = nullptr;
    // No early exit, so a later duplicate overwrites the earlier match.
    for (const auto& m : members)
        if (m.first == key) found = &m.second;
    return found;
}

PlistReader& PlistReader::instance() {
    std::unique_ptr<PlistReader>& r = current();
    if (!r) r = makeDefaultPlistReader();
    return *r;
}

void PlistReader::setInstance(std::unique_ptr<PlistReader> reader) {
    // Destroys the previous reader, so references obtained earlier from instance() dangle.
    current() = std::move(reader);
}

} // namespace platform
