/*
 * Checks the decimal parsing rules and the statm and meminfo readers against fixed texts, plus one
 * live reading of each from the running process.
 */
#include "core/env.hpp"

#include <gtest/gtest.h>

#include "core/sysmem.hpp"

namespace zl::core {

TEST(Env, UnsignedParsingRules) {
  struct Case { const char* text; bool trim; std::optional<uint64_t> want; };
  const Case cases[] = {
      {"12", false, 12},        {"+12", false, 12},       {" 12 ", true, 12},
      {" 12", false, {}},       {"+", false, {}},         {"-1", true, {}},
      {"", true, {}},           {"1x", true, {}},         {"++1", false, {}},
      {"18446744073709551615", false, UINT64_MAX},
      {"18446744073709551616", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(env::parse_unsigned(c.text, c.trim), c.want) << c.text;
}

TEST(Sysmem, StatmParsing) {
  // The second statm field is the resident page count, scaled by 4096; a missing or non-numeric
  // field yields 0.
  EXPECT_EQ(rss_from_statm("100 25 3 4 0 5 0"), 25u * 4096);
  EXPECT_EQ(rss_from_statm("100 +2"), 2u * 4096);
  EXPECT_EQ(rss_from_statm("100"), 0u);
  EXPECT_EQ(rss_from_statm("100 x"), 0u);
  EXPECT_GT(rss_bytes(), 0u);
  EXPECT_EQ(rss_bytes() % 4096, 0u);
}

TEST(Sysmem, MeminfoParsing) {
  // Lines before MemAvailable are skipped whatever their keys; a unit other than kB, or no
  // MemAvailable line at all, gives nothing.
  EXPECT_EQ(available_from_meminfo("MemTotal: 800 kB\nHugePages_Total: 0\nMemAvailable:   3 kB\n"), 3u * 1024);
  EXPECT_EQ(available_from_meminfo("MemTotal: 800 kB\n"), std::nullopt);
  EXPECT_EQ(available_from_meminfo("MemAvailable: 3 MB\n"), std::nullopt);
  EXPECT_GT(available_memory_bytes(), 0u);
}

}  // namespace zl::core
