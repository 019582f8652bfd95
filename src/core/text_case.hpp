// Case mapping of UTF-8 text beyond ASCII: Latin, Greek, Cyrillic, Armenian,
// Georgian and fullwidth letters, with the one-to-many special cases (İ, ß,
// ligatures) and the word-final sigma.  Bytes that are not valid UTF-8 pass
// through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zl::core {

std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);

}  // namespace zl::core
