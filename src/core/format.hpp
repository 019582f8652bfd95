// Small text helpers: "{}" substitution and shortest round-trip numbers.
#pragma once

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zl::core {

// Shortest decimal text that reads back to the same double ("1e-07" style
// exponents are kept, as std::to_chars gives them).
inline std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Shortest text with ".0" after whole numbers ("0.5", "2.0", "inf", "NaN").
inline std::string debug_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = shortest(v);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

namespace detail {
template <typename T>
void put(std::ostringstream& os, const T& v) {
  if constexpr (std::is_floating_point_v<T>) {
    os << shortest(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    os << (v ? "true" : "false");
  } else {
    os << v;
  }
}
}  // namespace detail

// fmt("Qubit {} out of range", q): each "{}" takes the next argument.
template <typename... Args>
std::string fmt(std::string_view pattern, const Args&... args) {
  std::ostringstream os;
  size_t pos = 0;
  auto next = [&](const auto& v) {
    size_t at = pattern.find("{}", pos);
    if (at == std::string_view::npos) return;
    os << pattern.substr(pos, at - pos);
    detail::put(os, v);
    pos = at + 2;
  };
  (next(args), ...);
  os << pattern.substr(pos);
  return os.str();
}

// "[1, 2, 3]"
template <typename T>
std::string bracket_list(const std::vector<T>& xs) {
  std::ostringstream os;
  os << '[';
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i) os << ", ";
    detail::put(os, xs[i]);
  }
  os << ']';
  return os.str();
}

}  // namespace zl::core
