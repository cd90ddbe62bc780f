// What card an ATR names: the PC/SC storage card table, and an ATR list in
// pcsc-tools' format.
#include "scard/card_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks two ways of naming a card. StorageCardName takes the raw bytes of an ATR, which this
// helper makes from hex text, while AtrListDescription takes the hex text itself and looks it up
// in a list file. CardSentences joins both answers into one piece of text. The helper turns two
// digits into each byte, so an odd last digit is dropped.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> b(hex.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
  return b;
}

// The rows differ in the two bytes after A000000306 03: 0001 is MIFARE Classic 1K, 0003 is
// Ultralight. A number without a name, such as 0099, is still reported as a storage card with that
// number; other or shortened ATRs give an empty name.
TEST(CardName, StorageCardNames) {
  struct Case {
    std::string atr, name;
  } cases[] = {
      {"3B8F8001804F0CA0000003060300030000000068", "MIFARE Ultralight / NTAG (Type 2)"},
      {"3B8F8001804F0CA0000003060300010000000068", "MIFARE Classic 1K"},
      {"3B8F8001804F0CA00000030603003A0000000068", "MIFARE Ultralight C (Type 2)"},
      {"3B8F8001804F0CA00000030603003D0000000068", "MIFARE Ultralight EV1 (Type 2)"},
      {"3B8F8001804F0CA0000003060300990000000068", "storage card 00 99"},
      {"3B00", ""},
      {"3B8F8001804F0CA000000306", ""},  // cut short
  };
  for (const Case& c : cases) {
    auto b = Bytes(c.atr);
    EXPECT_EQ(scard::StorageCardName(b.data(), b.size()), c.name) << c.atr;
  }
}

TEST(CardName, AtrListEntriesWithWildcardsAndChoices) {
  const std::string list = testing::TempDir() + "/atr_list.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the lookups read it.
  std::ofstream(list) << "# comment\n"
                         "3B 00\n"
                         "\tan empty one\n"
                         "\n"
                         "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 68\n"
                         "\tRFID - Type 2\n"
                         "\tsecond line\n"
                         "\n"
                         "3B 02 1[45] 5.\n"
                         "\tchoice and wildcard\n";
  EXPECT_EQ(scard::AtrListDescription("3B8F8001804F0CA0000003060300030000000068", list.c_str()),
            "RFID - Type 2; second line");
  // Spaces and letter case do not matter: 15 fits 1[45] and 5A fits "5.", where the dot stands for
  // one digit.
  EXPECT_EQ(scard::AtrListDescription("3b 02 15 5A", list.c_str()), "choice and wildcard");
  EXPECT_EQ(scard::AtrListDescription("3B021650", list.c_str()), "");
  EXPECT_EQ(scard::AtrListDescription("3B0012", list.c_str()), "");  // longer than the entry
  EXPECT_EQ(scard::AtrListDescription("3B00", "/nonexistent/list"), "");
  EXPECT_EQ(scard::CardSentences("3B8F8001804F0CA0000003060300030000000068", list.c_str()),
            " Card: MIFARE Ultralight / NTAG (Type 2). Known as: RFID - Type 2; second line.");
  // With neither source knowing the ATR the result is empty, without a bare " Card:".
  EXPECT_EQ(scard::CardSentences("3B00", "/nonexistent/list"), "");
}

}  // namespace
