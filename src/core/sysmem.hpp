#pragma once

#include <cstdint>
#include <optional>

namespace zl::core {

// Resident set size in bytes from /proc/self/statm (resident pages x 4096),
// 0 when it cannot be read.
uint64_t rss_bytes();

// Same rule applied to the text of a statm file (exposed for tests).
uint64_t rss_from_statm(const char* text);

// Memory a new allocation can still use without swapping or waking the
// out-of-memory killer: MemAvailable of /proc/meminfo, else the physical
// memory, else UINT64_MAX when neither can be read.
uint64_t available_memory_bytes();

// MemAvailable in bytes from the text of a meminfo file, if present.
std::optional<uint64_t> available_from_meminfo(const char* text);

}  // namespace zl::core
