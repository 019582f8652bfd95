/*
 * Table tests for the UTF-8 case mapping and white-space helpers, plus one table test of
 * debug_number from core/format. Each case pairs an input with the exact bytes expected back.
 */
#include "core/text_case.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"

namespace zl::core {

TEST(TextCase, LowerAndUpperTable) {
  struct Case { const char* text; const char* lower; const char* upper; };
  // These rows include one-to-many and one-way mappings. İ lowers to i plus a combining dot, but
  // its uppercase stays İ. ß and ﬁ expand only when uppercased. ı, ſ and µ stay as they are in
  // lowercase, yet uppercase to I, S and Μ.
  const Case cases[] = {
      {"CNOT", "cnot", "CNOT"},
      {"Rx_9", "rx_9", "RX_9"},
      {"ÀÉÎÕÜ Ÿ ÿ", "àéîõü ÿ ÿ", "ÀÉÎÕÜ Ÿ Ÿ"},
      {"ĀāŁłŽž", "āāłłžž", "ĀĀŁŁŽŽ"},
      {"ΆΈΩω", "άέωω", "ΆΈΩΩ"},
      {"ДЖЁ Ѣ", "джё ѣ", "ДЖЁ Ѣ"},
      {"Ｆｕｌｌ", "ｆｕｌｌ", "ＦＵＬＬ"},
      {"İ", "i\u0307", "İ"},
      {"straße ﬁ", "straße ﬁ", "STRASSE FI"},
      {"ıſµ", "ıſµ", "ISΜ"},
      {"\u212A", "k", "\u212A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper_unicode(c.text), c.upper) << c.text;
  }
}

TEST(TextCase, SigmaIsFinalOnlyAtWordEnd) {
  EXPECT_EQ(to_lower_unicode("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(to_lower_unicode("ΣΑΣ ΣΑ"), "σας σα");
  EXPECT_EQ(to_lower_unicode("Σ"), "σ");
  // An apostrophe after Σ still counts as a word end, so Σ becomes ς.
  EXPECT_EQ(to_lower_unicode("ΑΣ'"), "ας'");
  EXPECT_EQ(to_upper_unicode("ς"), "Σ");
}

TEST(TextCase, InvalidBytesPassThrough) {
  const std::string broken = std::string("A\xC3") + "B\xFF" + "\xE2\x82" + "Ä";
  // Each malformed sequence stays as its bytes, while the valid letters around it still change
  // case.
  EXPECT_EQ(to_lower_unicode(broken), std::string("a\xC3") + "b\xFF" + "\xE2\x82" + "ä");
  EXPECT_EQ(to_upper_unicode("\xC0\x80x"), "\xC0\x80X");  // overlong NUL stays bytes
}

TEST(Format, DebugNumbers) {
  struct Case { double v; const char* text; };
  // Integral values keep a trailing .0. Exponent form starts at 1e-5 going down and at 1e16 going
  // up, written with no plus sign and no leading zeros. 0.1 + 0.2 keeps all 17 significant digits.
  const Case cases[] = {
      {0.5, "0.5"},         {2.0, "2.0"},          {-0.0, "-0.0"},       {0.0, "0.0"},
      {1e6, "1000000.0"},   {0.0001, "0.0001"},    {1e-5, "1e-5"},       {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},       {-2.5e20, "-2.5e20"},  {9999999999999998.0, "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004"},          {1.0 / 0.0, "inf"},
      {-1.0 / 0.0, "-inf"}, {std::nan(""), "NaN"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_number(c.v), c.text) << c.text;
}

TEST(TextCase, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode(" \t\r\u00A0\u3000h q[0]\u2029\u0085\r"), "h q[0]");
  EXPECT_EQ(trim_unicode("\u2000\u200A"), "");
  EXPECT_EQ(trim_unicode("\u200B x"), "\u200B x");  // zero-width space is not white space
  EXPECT_EQ(find_unicode_space("rz(1)\u00A0q"), 5u);
  EXPECT_EQ(find_unicode_space("\u00E9x"), std::string_view::npos);
  EXPECT_EQ(unicode_space_at("\xE2\x80", 0), 0u);  // cut short
}

}  // namespace zl::core
