#include "core/sysmem.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include "core/env.hpp"

namespace zl::core {

uint64_t rss_from_statm(const char* text) {
  std::istringstream in(text);
  std::string field;
  if (!(in >> field) || !(in >> field)) return 0;
  auto pages = env::parse_unsigned(field, false);
  return pages ? *pages * 4096 : 0;
}

uint64_t rss_bytes() {
  std::ifstream in("/proc/self/statm");
  if (!in) return 0;
  std::stringstream ss;
  ss << in.rdbuf();
  return rss_from_statm(ss.str().c_str());
}

}  // namespace zl::core
