#pragma once

#include "core/Numbers.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pbserver {

// Percent-decodes `text` (RFC 3986: "+" stays "+"); nullopt for a broken escape.
std::optional<std::string> percentDecode(std::string_view text);

// A parsed query string. Every name appears at most once: a repeated parameter would let a
// crafted value override the one the checksum covered, so it makes the whole query invalid.
class Query {
  public:
    // nullopt when an escape is broken or a name repeats.
    static std::optional<Query> parse(std::string_view query);

    const std::string* get(const std::string& name) const;
    bool has(const std::string& name) const { return get(name) != nullptr; }

  private:
    std::map<std::string, std::string> values_;
};

} // namespace pbserver
