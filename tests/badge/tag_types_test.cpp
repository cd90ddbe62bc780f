// The table of tag types against the tags themselves: memory, container size,
// data area, dynamic lock layout and ATR card name, and the lookups by name
// and by container size.
#include "badge/tag_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using badge::TagType;

// The longest badge: pages 4 to 20.
constexpr int kLongestBadgePages = 17;

TEST(TagTypes, EachTypeAsTheTagHasIt) {
  struct Case {
    const char* name;
    int pages, ccSize, dataEnd, dynLockPage, pagesPerBit, cardName;
  } cases[] = {
      {"ntag213", 45, 0x12, 40, 40, 2, 0x03},       {"ntag215", 135, 0x3E, 128, 130, 16, 0x03},
      {"ntag216", 231, 0x6D, 222, 226, 16, 0x03},   {"ultralight", 16, 0x06, 16, -1, 0, 0x03},
      {"ultralightev1", 20, 0x06, 16, -1, 0, 0x3D}, {"ultralightc", 48, 0x12, 40, -1, 0, 0x3A},
  };
  ASSERT_EQ(badge::TagTypes().size(), std::size(cases));
  for (const Case& c : cases) {
    const TagType* t = badge::TagTypeByName(c.name);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_STREQ(t->name, c.name);
    EXPECT_EQ(t->pages, c.pages) << c.name;
    EXPECT_EQ(t->ccSize, c.ccSize) << c.name;
    EXPECT_EQ(badge::DataAreaEnd(t->ccSize), c.dataEnd) << c.name;
    EXPECT_EQ(t->dynLockPage, c.dynLockPage) << c.name;
    EXPECT_EQ(t->pagesPerBit, c.pagesPerBit) << c.name;
    EXPECT_EQ(t->cardName, c.cardName) << c.name;
    // Ultralight and Ultralight EV1 hold 12 pages, every other type the longest badge.
    const bool small = c.ccSize == 0x06;
    EXPECT_EQ(badge::DataAreaPages(t->ccSize), small ? 12 : c.dataEnd - badge::kDataAreaStart)
        << c.name;
    EXPECT_EQ(badge::DataAreaPages(t->ccSize) >= kLongestBadgePages, !small) << c.name;
  }
}

// What holds on every type, whatever its figures.
TEST(TagTypes, LayoutsHoldTogether) {
  std::set<std::string> names;
  for (const TagType& t : badge::TagTypes()) {
    EXPECT_TRUE(names.insert(t.name).second) << t.name << " twice";
    // The container never claims more than user memory, nor user memory more than the tag.
    EXPECT_LE(badge::DataAreaEnd(t.ccSize), t.userEnd) << t.name;
    EXPECT_LE(t.userEnd, t.pages) << t.name;
    if (t.dynLockPage < 0) continue;
    // The lock bytes follow user memory, and their 16 bits reach its end.
    EXPECT_EQ(t.dynLockPage, t.userEnd) << t.name;
    EXPECT_LT(t.dynLockPage, t.pages) << t.name;
    EXPECT_GT(t.pagesPerBit, 0) << t.name;
    EXPECT_GE(16 + 16 * t.pagesPerBit, t.userEnd) << t.name;
  }
}

TEST(TagTypes, ContainerSizeImpliesALayout) {
  struct Case {
    int ccSize;
    const char* name;  // nullptr: no type
  } cases[] = {
      {0x12, "ntag213"},  // shared with Ultralight C: NTAG213's layout
      {0x3E, "ntag215"}, {0x6D, "ntag216"}, {0x06, "ultralight"}, {0x00, nullptr},
      {0x13, nullptr},   {0x3F, nullptr},   {0xFF, nullptr},
  };
  for (const Case& c : cases) {
    const TagType* t = badge::TagTypeByContainerSize(c.ccSize);
    if (!c.name) {
      EXPECT_EQ(t, nullptr) << c.ccSize;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.ccSize;
    EXPECT_STREQ(t->name, c.name);
  }
  // Every size in the table finds a type of that size.
  for (const TagType& t : badge::TagTypes()) {
    const TagType* found = badge::TagTypeByContainerSize(t.ccSize);
    ASSERT_NE(found, nullptr) << t.name;
    EXPECT_EQ(found->ccSize, t.ccSize) << t.name;
  }
}

TEST(TagTypes, UnknownNamesFindNothing) {
  for (const char* name : {"", "NTAG213", "ntag21", "ntag2130", "ultralight "})
    EXPECT_EQ(badge::TagTypeByName(name), nullptr) << '"' << name << '"';
}

}  // namespace
