/*
 * Reads the process's resident memory from /proc/self/statm and the available memory from
 * /proc/meminfo; the text parsing lives in separate functions that take the file contents.
 */
#include "core/sysmem.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/env.hpp"

namespace zl::core {

uint64_t rss_from_statm(const char* text) {
  std::istringstream in(text);
  std::string field;
  // The first field is skipped; the second is the resident page count, counted as 4096-byte pages.
  if (!(in >> field) || !(in >> field)) return 0;
  auto pages = env::parse_unsigned(field, false);
  return pages ? *pages * 4096 : 0;
}

namespace {
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

uint64_t rss_bytes() {
  auto text = read_file("/proc/self/statm");
  return text ? rss_from_statm(text->c_str()) : 0;
}

std::optional<uint64_t> available_from_meminfo(const char* text) {
  std::istringstream in(text);
  std::string key, unit;
  uint64_t value = 0;
  // A value that does not read as a number stops the scan, so a MemAvailable line after such a
  // line is not found.
  while (in >> key >> value) {
    if (key == "MemAvailable:") {
      // Only kB is accepted, and values above UINT64_MAX / 1024 are refused before scaling.
      if (!(in >> unit) || unit != "kB" || value > UINT64_MAX / 1024) return std::nullopt;
      return value * 1024;
    }
    std::getline(in, unit);  // the rest of the line
  }
  return std::nullopt;
}

uint64_t available_memory_bytes() {
  if (auto text = read_file("/proc/meminfo"))
    if (auto bytes = available_from_meminfo(text->c_str())) return *bytes;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  // Falls back to physical pages times page size, guarded against overflow; UINT64_MAX means the
  // amount is unknown.
  if (pages > 0 && page > 0 && static_cast<uint64_t>(pages) <= UINT64_MAX / static_cast<uint64_t>(page))
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  return UINT64_MAX;
}

}  // namespace zl::core
