// The character code table and the page commands built from it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/corvane_dlg.h"
#include "badge/badge.h"

namespace {

// Takes one Windows-1252 character and gives its bytes on the tag as hex, or an empty string if
// the table has no row for it.
std::string Code(const std::string& ch) { return CCorvaneDlg::GetCharCode(ch); }

TEST(CharCode, KnownCharacters) {
  // The German letters give two bytes, their UTF-8 form, so each takes up twice the room of an
  // ASCII character.
  const std::pair<std::string, std::string> cases[] = {
      {"A", "41"},      {"a", "61"},      {"0", "30"},      {"9", "39"},      {"Z", "5A"},
      {"z", "7A"},      {",", "2C"},      {" ", "20"},      {"|", "7C"},      {"\"", "22"},
      {"'", "27"},      {"\\", "5C"},     {"~", "7E"},      {"@", "40"},      {"\xE4", "C3A4"},
      {"\xC4", "C384"}, {"\xF6", "C3B6"}, {"\xD6", "C396"}, {"\xFC", "C3BC"}, {"\xDC", "C39C"},
      {"\xDF", "C39F"},
  };
  for (const auto& [ch, code] : cases) EXPECT_EQ(Code(ch), code) << ch;
}

TEST(CharCode, CharactersWithoutARowYieldNothing) {
  // Grave accent, é, € (0x80 in Windows-1252), §, °, É, tab, NUL-free control.
  for (const char* ch : {"`", "\xE9", "\x80", "\xA7", "\xB0", "\xC9", "\t", "\x01", "\x7F"})
    EXPECT_EQ(Code(ch), "") << static_cast<int>(static_cast<unsigned char>(ch[0]));
}

TEST(CharCode, TableCoversPrintableAsciiButTheGraveAccentPlusSevenLetters) {
  // 0x20 to 0x7E are 95 characters; without the grave accent and with the seven German letters
  // that makes 101.
  ASSERT_EQ(badge::CharCodeRowCount(), 101);
  std::set<std::string> seen;
  for (int r = 0; r < badge::CharCodeRowCount(); ++r) {
    std::string ch = badge::CharCodeRowChar(r);
    ASSERT_EQ(ch.size(), 1u) << r;
    EXPECT_TRUE(seen.insert(ch).second) << "twice: " << ch;
    // char may be signed, and then a letter such as E4 would be negative and pass the ASCII test
    // below.
    unsigned char b = static_cast<unsigned char>(ch[0]);
    if (b < 0x80) {
      char hex[3];
      snprintf(hex, sizeof hex, "%02X", b);
      EXPECT_EQ(Code(ch), hex) << r;
    }
  }
  // The other direction: the loop above shows that no row is wrong or double, this one that no
  // ASCII character is missing.
  for (int c = 0x20; c < 0x7F; ++c)
    EXPECT_EQ(seen.count(std::string(1, static_cast<char>(c))), c == '`' ? 0u : 1u) << c;
}

TEST(BadgeText, ComposesAndEncodes) {
  // A comma stands before each line and one after the last, so three empty lines give four. A
  // comma inside a line is encoded like the rest: "a,b" gives five.
  struct Case {
    std::string l1, l2, l3, data;
  } cases[] = {
      {"", "", "", "2C2C2C2C"},
      {"A", "", "", "2C412C2C2C"},
      {"\xE4", "", "", "2CC3A42C2C2C"},
      {"a`b", "", "", "2C61622C2C2C"},  // the grave accent drops out
      {"a,b", "", "", "2C612C622C2C2C"},
      {" x ", "", "", "2C2078202C2C2C"},  // nothing trimmed
  };
  for (const Case& c : cases)
    EXPECT_EQ(badge::EncodeBadgeText(badge::ComposeBadgeText(c.l1, c.l2, c.l3)), c.data) << c.l1;
}

TEST(PageCommands, FromTheData) {
  // FE marks the end and zeros fill the page: 5 bytes leave 2CFE0000 on page 5. Data that fills
  // its last page, such as 4 or 12 bytes, gets no marker.
  struct Case {
    std::string data;
    std::vector<std::string> pages;
  } cases[] = {
      {"2C2C2C2C", {"FFD60004042C2C2C2C"}},
      {"2C412C2C2C", {"FFD60004042C412C2C", "FFD60005042CFE0000"}},
      {"2C6162632C2C2C", {"FFD60004042C616263", "FFD60005042C2C2CFE"}},
      {"2CC3A42C2C2C", {"FFD60004042CC3A42C", "FFD60005042C2CFE00"}},
      {badge::EncodeBadgeText(",Anna,Team,,"),
       {"FFD60004042C416E6E", "FFD6000504612C5465", "FFD6000604616D2C2C"}},
  };
  for (const Case& c : cases) EXPECT_EQ(badge::PageCommands(c.data), c.pages) << c.data;
}

TEST(PageCommands, LongestAsciiBadgeHasLowerCasePageDigits) {
  auto pages = badge::PageCommands(badge::EncodeBadgeText(
      badge::ComposeBadgeText(std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c'))));
  ASSERT_EQ(pages.size(), 17u);  // 65 bytes: pages 4 to 20
  // Index 6 is page 4 + 6 = 10, written 0a, while the data digits are upper case.
  EXPECT_EQ(pages[6].substr(0, 10), "FFD6000a04");
  EXPECT_EQ(pages[11].substr(0, 10), "FFD6000f04");
  EXPECT_EQ(pages[12].substr(0, 10), "FFD6001004");
  EXPECT_EQ(pages.back(), "FFD60014042CFE0000");
}

TEST(PageCommands, LongestGermanBadgeEndsOnPage35) {
  auto pages = badge::PageCommands(badge::EncodeBadgeText(badge::ComposeBadgeText(
      std::string(17, '\xFC'), std::string(22, '\xDF'), std::string(22, '\xC4'))));
  // 61 letters of two bytes and 4 commas are 126 bytes. FE and one zero fill 32 pages, the last
  // being 4 + 31 = 35, or 23 hex.
  ASSERT_EQ(pages.size(), 32u);  // 126 bytes
  EXPECT_EQ(pages.back().substr(0, 10), "FFD6002304");
  EXPECT_EQ(pages.back().substr(14), "FE00");
  // Ten digits of header, page and length and eight of data.
  for (const auto& p : pages) EXPECT_EQ(p.size(), 18u);
}

}  // namespace
