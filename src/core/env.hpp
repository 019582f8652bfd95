// Environment switches.  One parser per rule; callers cache process-wide
// switches in function-local statics and read plan switches at each use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zl::core::env {

// Raw value, or nothing when the variable is unset.
std::optional<std::string> get(const char* name);

// True when the variable is set, whatever its value (trace switches).
bool present(const char* name);

// Exactly the given text ("0" turns optional paths off, "1" opt-ins on).
bool equals(const char* name, std::string_view text);

// Decimal unsigned 64-bit integer with an optional single leading "+".
// `trim` strips surrounding white space first.  A lone sign, any other
// character, an empty text or overflow gives nothing.
std::optional<uint64_t> parse_unsigned(std::string_view text, bool trim);

// parse_unsigned applied to a variable; nothing when unset or unreadable.
std::optional<uint64_t> unsigned_value(const char* name, bool trim);

}  // namespace zl::core::env
