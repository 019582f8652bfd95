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

// Shortest round-trip text in positional form with ".0" after whole numbers
// ("0.5", "2.0", "1000000.0", "-0.0"); magnitudes below 1e-4 or from 1e16 up
// use the shortest exponent form ("1e-7", "1.5e16"); "inf", "-inf", "NaN".
inline std::string debug_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[400];
  const double a = std::fabs(v);
  if (a == 0 || (a >= 1e-4 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  return std::string(text.substr(0, e)) + "e" + std::to_string(exponent);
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
