/*
 * Reads environment variables through std::getenv as raw text, as presence, as an exact match or
 * as a strict decimal value; parse_unsigned does all number checking for unsigned_value.
 */
#include "core/env.hpp"

#include <cstdlib>

namespace zl::core::env {

std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool present(const char* name) { return std::getenv(name) != nullptr; }

bool equals(const char* name, std::string_view text) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == text;
}

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<uint64_t> parse_unsigned(std::string_view s, bool trim) {
  if (trim) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  }
  // The sign is removed after trimming and only once, so a lone "+" fails the emptiness check,
  // while "++1" or "+ 12" fail in the digit loop.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Rejects before v * 10 + d can wrap: with v = 1844674407370955161, d = 5 passes and gives
    // UINT64_MAX, while d = 6 returns nothing.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<uint64_t> unsigned_value(const char* name, bool trim) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return parse_unsigned(v, trim);
}

}  // namespace zl::core::env
