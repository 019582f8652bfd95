#pragma once

#include <cstdint>

namespace zl::core {

// Resident set size in bytes from /proc/self/statm (resident pages x 4096),
// 0 when it cannot be read.
uint64_t rss_bytes();

// Same rule applied to the text of a statm file (exposed for tests).
uint64_t rss_from_statm(const char* text);

}  // namespace zl::core
