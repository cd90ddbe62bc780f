// Windows-1252 text and the strict UTF-8 decoder.
#include "base/ansi.h"

#include <gtest/gtest.h>

namespace {

// The good byte "x" before each sequence puts the fault at offset 1, so a decoder that reported 0
// for every failure would not pass.
TEST(Utf8, IllFormedSequencesAreRefusedAtTheirOffset) {
  // The standard's examples of ill-formed sequences, each after one good byte.
  struct Case {
    const char* name;
    // Built from a literal, so a sequence holding a zero byte would be cut short there.
    std::string bytes;
  } cases[] = {
      {"overlong comma", "\xC0\xAC"},
      {"overlong slash, 3 bytes", "\xE0\x80\xAF"},
      {"overlong slash, 4 bytes", "\xF0\x80\x80\xAF"},
      {"C1 lead", "\xC1\xBF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"5-byte form", "\xF8\x88\x80\x80\x80"},
      {"lone continuation", "\x80"},
      {"cut at the end", "\xE2\x82"},
      {"FE", "\xFE"},
      {"FF", "\xFF"},
  };
  for (const Case& c : cases) {
    std::u32string out;
    // No case expects 99, so an offset left unset fails the check below.
    size_t bad = 99;
    EXPECT_FALSE(base::DecodeUtf8("x" + c.bytes, &out, &bad)) << c.name;
    // The offset is that of the sequence's first byte, not of where decoding gave up: "x\xE2\x82"
    // runs out at 3, yet 1 is expected.
    EXPECT_EQ(bad, 1u) << c.name;
    std::string ansi;
    EXPECT_FALSE(base::Utf8ToAnsi("x" + c.bytes, &ansi)) << c.name;
  }
}

TEST(Utf8, WellFormedEdgesDecode) {
  struct Case {
    std::string bytes;
    // Values sit at the limits of each length and beside the surrogate gap (D7FF, E000). C2 80
    // gives (0x02 << 6) | 0 = 0x80, the smallest two-byte character.
    std::u32string chars;
  } cases[] = {
      {"", U""},
      {"\x7F", U"\x7F"},
      {"\xC2\x80", U"\x80"},
      {"\xDF\xBF", U"\x7FF"},
      {"\xE0\xA0\x80", U"\x800"},
      {"\xED\x9F\xBF", U"\xD7FF"},
      {"\xEE\x80\x80", U"\xE000"},
      {"\xEF\xBF\xBF", U"\xFFFF"},
      {"\xF0\x90\x80\x80", U"\x10000"},
      {"\xF4\x8F\xBF\xBF", U"\x10FFFF"},
      {"J\xC3\xB6rg", U"J\xF6rg"},
  };
  for (const Case& c : cases) {
    std::u32string out;
    EXPECT_TRUE(base::DecodeUtf8(c.bytes, &out)) << c.bytes;
    EXPECT_EQ(out, c.chars) << c.bytes;
  }
}

// An ill-formed sequence is named byte by byte, so the surrogate ED A0 80 gives three \x names and
// no U+D800.
TEST(Utf8, OutsideTextIsShownWithControlsDirectionMarksAndBadBytesNamed) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"plain \xC3\xA4", "plain \xC3\xA4"},
      {"a\x1B[2Jb\x7F", "aU+001B[2JbU+007F"},
      {"\xC2\x85\xC2\x9B", "U+0085U+009B"},
      {"x\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAEy",
       "xU+202AU+202BU+202CU+202DU+202Ey"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "U+2066U+2067U+2068U+2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "U+200EU+200FU+061C"},
      // Bytes that are not UTF-8 are named one by one; the good text around stays.
      {"J\xF6rg \xC3\xA4\xFF\x1B", "J\\xF6rg \xC3\xA4\\xFFU+001B"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"two\nlines", "twoU+000Alines"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::ShowText(c.in), c.shown) << c.shown;
  // With true, the line feed stays a line break, while ESC is still named.
  EXPECT_EQ(base::ShowText("two\nlines\x1B", true), "two\nlinesU+001B");
}

}  // namespace
