// Case mapping of UTF-8 text beyond ASCII: Latin, Greek, Cyrillic, Armenian,
// Georgian and fullwidth letters, with the one-to-many special cases (İ, ß,
// ligatures) and the word-final sigma.  Bytes that are not valid UTF-8 pass
// through unchanged.  Also Unicode white space (the White_Space property),
// for readers that trim outside text the way the wider world does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zl::core {

std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);

// Byte length of the white-space character that starts at text[at], or 0.
size_t unicode_space_at(std::string_view text, size_t at);
// Without leading and trailing white space (a carriage return included).
std::string_view trim_unicode(std::string_view text);
// Byte position of the first white-space character, or npos.
size_t find_unicode_space(std::string_view text);

}  // namespace zl::core
