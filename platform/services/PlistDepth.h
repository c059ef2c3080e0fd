#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Checks, without recursion, that a property list (XML or binary) nests no deeper than
// maxDepth containers, and that a binary one keys its dictionaries by strings only. libplist's
// own parsers recurse once per level, so a small but deeply nested file would exhaust the stack
// inside them, and it asserts on a non-string key; sheets are checked here first.
bool plistNestingWithin(const char* data, size_t size, int maxDepth, std::string* why = nullptr);

} // namespace platform
