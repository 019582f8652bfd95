/*
 * Converts UTF-8 text to lower or upper case and finds and trims Unicode white space. Non-ASCII
 * text is decoded into code points, with invalid bytes kept as raw units, mapped through a table
 * of ranges plus special cases (dotted capital I, context-dependent sigma, one-to-many upper
 * forms), and encoded back, so bytes that are not valid UTF-8 pass through unchanged. ASCII-only
 * input takes a byte-wise shortcut.
 */
#include "core/text_case.hpp"

#include <cstdint>
#include <vector>

namespace zl::core {
namespace {

// A decoded unit: a code point, or kRawByte + b for a byte that is not part
// of a valid UTF-8 sequence (kept so that it can be written back unchanged).
constexpr char32_t kRawByte = 0x110000;

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte: 1 below 0x80, then 2, 3 or 4 by its high bit pattern;
    // continuation bytes and 0xF8 upward give 0, which marks the byte raw.
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // A sequence cut off by the end of the text is invalid, so its lead byte becomes raw and
    // decoding resumes at the next byte.
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length; for example, a two-byte form that decodes below 0x80 is overlong
    // and rejected.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      // Only the lead byte is consumed; the bytes after it are decoded afresh, so stray
      // continuation bytes each become raw.
      out.push_back(kRawByte + b0);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp >= kRawByte) {
    out += static_cast<char>(cp - kRawByte);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Upper -> lower.  `alternate` ranges pair each upper-case letter (even
// offset from lo) with the next code point; the others shift by `delta`.
// `both_ways` is false for letters whose lower-case form maps back elsewhere.
struct Range {
  char32_t lo, hi;
  int32_t delta;
  bool alternate;
  bool both_ways;
};

// simple_lower searches these in order; the first range containing a code point decides its
// mapping, and code points in no range are unchanged.
constexpr Range kRanges[] = {
    {0x0041, 0x005A, 32, false, true},     {0x00C0, 0x00D6, 32, false, true},
    {0x00D8, 0x00DE, 32, false, true},     {0x0100, 0x012F, 1, true, true},
    {0x0132, 0x0137, 1, true, true},       {0x0139, 0x0148, 1, true, true},
    {0x014A, 0x0177, 1, true, true},       {0x0178, 0x0178, 0x00FF - 0x0178, false, true},
    {0x0179, 0x017E, 1, true, true},       {0x01CD, 0x01DC, 1, true, true},
    {0x01DE, 0x01EF, 1, true, true},       {0x01F8, 0x021F, 1, true, true},
    {0x0222, 0x0233, 1, true, true},       {0x0246, 0x024F, 1, true, true},
    {0x0370, 0x0373, 1, true, true},       {0x0376, 0x0377, 1, true, true},
    {0x0386, 0x0386, 38, false, true},     {0x0388, 0x038A, 37, false, true},
    {0x038C, 0x038C, 64, false, true},     {0x038E, 0x038F, 63, false, true},
    {0x0391, 0x03A1, 32, false, true},     {0x03A3, 0x03AB, 32, false, true},
    {0x03D8, 0x03EF, 1, true, true},       {0x0400, 0x040F, 80, false, true},
    {0x0410, 0x042F, 32, false, true},     {0x0460, 0x0481, 1, true, true},
    {0x048A, 0x04BF, 1, true, true},       {0x04C0, 0x04C0, 15, false, true},
    {0x04C1, 0x04CE, 1, true, true},       {0x04D0, 0x052F, 1, true, true},
    {0x0531, 0x0556, 48, false, true},     {0x10A0, 0x10C5, 7264, false, true},
    {0x1E00, 0x1E95, 1, true, true},       {0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, false, false},
    {0x1EA0, 0x1EFF, 1, true, true},       {0x2126, 0x2126, 0x03C9 - 0x2126, false, false},
    {0x212A, 0x212A, 0x006B - 0x212A, false, false},
    {0x212B, 0x212B, 0x00E5 - 0x212B, false, false},
    {0x2160, 0x216F, 16, false, true},     {0x24B6, 0x24CF, 26, false, true},
    {0xFF21, 0xFF3A, 32, false, true},     {0x10400, 0x10427, 40, false, true},
};

// Lower-case letters whose upper-case form is not the inverse of a range.
constexpr struct { char32_t from, to; } kUpperSingles[] = {
    {0x00B5, 0x039C}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x03C2, 0x03A3},
};

// One-to-many upper-case forms.
constexpr struct { char32_t from; char32_t to[3]; } kUpperExpansions[] = {
    {0x00DF, {0x53, 0x53, 0}},         {0x0149, {0x02BC, 0x4E, 0}},
    {0x01F0, {0x4A, 0x030C, 0}},       {0x0390, {0x0399, 0x0308, 0x0301}},
    {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552, 0}},
    {0xFB00, {0x46, 0x46, 0}},         {0xFB01, {0x46, 0x49, 0}},
    {0xFB02, {0x46, 0x4C, 0}},         {0xFB03, {0x46, 0x46, 0x49}},
    {0xFB04, {0x46, 0x46, 0x4C}},      {0xFB05, {0x53, 0x54, 0}},
    {0xFB06, {0x53, 0x54, 0}},
};

constexpr char32_t kCapitalIDot = 0x0130;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSmallSigma = 0x03C3;

char32_t simple_lower(char32_t cp) {
  for (const Range& r : kRanges) {
    if (cp < r.lo || cp > r.hi) continue;
    // Shifted range: for example 0x41 with delta 32 becomes 0x61.
    if (!r.alternate) return static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta);
    // Alternate range: from lo 0x0100, 0x0100 maps to 0x0101, while 0x0101, at an odd offset,
    // stays.
    return (cp - r.lo) % 2 == 0 ? cp + 1 : cp;
  }
  return cp;
}

char32_t simple_upper(char32_t cp) {
  // Singles are checked before the ranges, so they override any range inverse.
  for (const auto& s : kUpperSingles)
    if (s.from == cp) return s.to;
  for (const Range& r : kRanges) {
    // One-way ranges are skipped, so their lower-case targets are not mapped back to them.
    if (!r.both_ways) continue;
    if (r.alternate) {
      // Odd offsets are the lower-case halves of a pair and map back one code point.
      if (cp > r.lo && cp <= r.hi && (cp - r.lo) % 2 == 1) return cp - 1;
      continue;
    }
    // The shifted target span is rebuilt, e.g. 0x61 to 0x7A for the first range, and a code point
    // inside it is shifted back by delta.
    const auto lo = static_cast<char32_t>(static_cast<int32_t>(r.lo) + r.delta);
    const auto hi = static_cast<char32_t>(static_cast<int32_t>(r.hi) + r.delta);
    if (cp >= lo && cp <= hi) return static_cast<char32_t>(static_cast<int32_t>(cp) - r.delta);
  }
  return cp;
}

bool is_cased(char32_t cp) {
  if (cp >= kRawByte) return false;
  // These count as cased although neither simple mapping changes them.
  if (cp == 0xAA || cp == 0xBA || cp == 0xDF || cp == 0x138 || cp == kCapitalIDot) return true;
  return simple_lower(cp) != cp || simple_upper(cp) != cp;
}

bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD:
    case 0xAF: case 0xB4: case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024:
    case 0x2027:
      return true;
    default:
      return (cp >= 0x2B0 && cp <= 0x36F) || (cp >= 0x483 && cp <= 0x489);
  }
}

// Σ is final when a cased letter precedes it and none follows, skipping
// case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<char32_t>& cps, size_t at) {
  size_t i = at;
  bool before = false;
  // Scans backwards past case-ignorable units; the first other unit decides, and reaching the
  // start without one means no cased letter precedes.
  while (i > 0) {
    const char32_t c = cps[--i];
    if (is_case_ignorable(c)) continue;
    before = is_cased(c);
    break;
  }
  if (!before) return false;
  // Reaching the end of the text with only case-ignorable units counts as no following cased
  // letter, so the sigma is final.
  for (size_t j = at + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Pure ASCII skips decoding; only A to Z change.
  if (is_ascii(text)) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  const std::vector<char32_t> cps = decode(text);
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == kCapitalIDot) {
      encode(U'i', out);
      encode(0x0307, out);
    } else if (cp == kCapitalSigma) {
      // Capital sigma picks the final or the ordinary small form from its neighbours in the
      // decoded text.
      encode(is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma, out);
    } else {
      encode(cp >= kRawByte ? cp : simple_lower(cp), out);
    }
  }
  return out;
}

std::string to_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    for (char c : text) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return out;
  }
  // Raw units pass through; a code point with an expansion emits its non-zero targets (zeros pad
  // the three slots); all others go through simple_upper.
  for (const char32_t cp : decode(text)) {
    if (cp >= kRawByte) {
      encode(cp, out);
      continue;
    }
    bool expanded = false;
    for (const auto& e : kUpperExpansions) {
      if (e.from != cp) continue;
      for (char32_t t : e.to)
        if (t) encode(t, out);
      expanded = true;
      break;
    }
    if (!expanded) encode(simple_upper(cp), out);
  }
  return out;
}

// Returns the byte length of the white-space character starting at at, or 0 when there is none or
// at is past the end.
size_t unicode_space_at(std::string_view s, size_t at) {
  if (at >= s.size()) return 0;
  // Bytes past the end read as 0, which matches no pattern, so a truncated sequence at the end is
  // not white space.
  const auto b = [&](size_t k) { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0; };
  const unsigned char b0 = b(0);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  // U+0085, U+00A0
  if (b0 == 0xC2) return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
  // U+1680
  if (b0 == 0xE1) return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
  if (b0 == 0xE2) {
    if (b(1) == 0x80) return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF ? 3 : 0;
    return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
  }
  // U+3000
  if (b0 == 0xE3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
  return 0;
}

// Strips white space from both ends and returns a view into s. The back is trimmed by testing
// suffixes of 1 to 3 bytes and cutting one when the character starting there spans exactly those
// bytes; for example, text ending in C2 A0 matches at n = 2.
std::string_view trim_unicode(std::string_view s) {
  while (size_t n = unicode_space_at(s, 0)) s.remove_prefix(n);
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (unicode_space_at(s, s.size() - n) == n) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

// Byte offset of the first white-space character, or npos when there is none.
size_t find_unicode_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (unicode_space_at(s, i)) return i;
  return std::string_view::npos;
}

}  // namespace zl::core
