// The ATR parser.
#include "scard/atr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vtag_client.h"

namespace {

// Each row is parsed twice: the constructor yields the object to inspect, while a separate Parse
// call yields the return code. In the first row, T0 0x8F announces a TD and 15 historical bytes,
// TDs 0x80 and 0x01 follow, and a TCK ends it: 2 + 2 + 15 + 1 = 20.
TEST(Atr, Table) {
  struct Case {
    std::string hex;
    int parse;
    int levels;
    int protocol;  // of the last level, -1 when GetProtocol refuses
    int length;    // m_nLength, -1 when not set
  } cases[] = {
      {"3B8F8001804F0CA000000306030001000000006A", 0, 3, 1, 20},
      {"3B00", 0, 1, -1, 2},
      {"3B021450", 0, 1, -1, 4},
      {"3B8001", 2, 2, 1, -1},  // T=1 named, TCK missing
      {"3B80801F0718", 0, 3, 15, 6},
      {"03FE7F00", 0, 2, 1, 4},  // inverse convention
      {"3B80808080808000", 0, 7, 0, 8},
      {"3B8080808080808000", 2, 0, -1, -1},  // a TD in level 7
      {"3BF0112233", 2, 0, -1, -1},
      {"3B", 2, 0, -1, -1},
      {"", 2, 0, -1, -1},
      {"3B02AABBCCDD", 0, 1, -1, 4},  // bytes after the last one taken are ignored
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Bytes(c.hex);
    CAtr atr(b.data(), static_cast<unsigned>(b.size()));
    CAtr again(nullptr, 0);
    EXPECT_EQ(again.Parse(b.data(), static_cast<unsigned>(b.size())), c.parse) << c.hex;
    int levels = -1;
    EXPECT_EQ(atr.GetLevelCount(&levels), 0);
    EXPECT_EQ(levels, c.levels) << c.hex;
    // The 0xEE sentinel shows that a refused call leaves the output untouched.
    unsigned char proto = 0xEE;
    // Levels are numbered from 1 here, so passing the count asks for the last one; a failed parse
    // passes 0 and is refused.
    int r = atr.GetProtocol(static_cast<unsigned>(levels), &proto);
    if (c.protocol < 0) {
      EXPECT_EQ(r, 1) << c.hex;
      EXPECT_EQ(proto, 0xEE) << c.hex;
    } else {
      EXPECT_EQ(r, 0) << c.hex;
      EXPECT_EQ(proto, c.protocol) << c.hex;
    }
    if (c.length >= 0) {
      EXPECT_EQ(atr.m_nLength, c.length) << c.hex;
    }
  }
}

TEST(Atr, Fields) {
  auto b = Bytes("3B8F8001804F0CA000000306030001000000006A");
  CAtr atr(b.data(), static_cast<unsigned>(b.size()));
  EXPECT_EQ(atr.m_byTS, 0x3B);
  EXPECT_EQ(atr.m_aLevels[0].TD, 0x80);
  EXPECT_EQ(atr.m_aLevels[1].TD, 0x01);
  EXPECT_EQ(atr.m_aLevels[2].bHasTD, 0);
  EXPECT_EQ(atr.m_nHistorical, 15);
  EXPECT_EQ(atr.m_abyHistorical[0], 0x80);
  EXPECT_EQ(atr.m_abyHistorical[14], 0x00);
  EXPECT_EQ(atr.m_bHasTCK, 1);
  EXPECT_EQ(atr.m_byTCK, 0x6A);

  // In inverse convention, bits are reversed and complemented before storage: 0x03 becomes 0x3F,
  // and 0xFE becomes 0x80.
  auto inv = Bytes("03FE7F00");
  CAtr i(inv.data(), 4);
  EXPECT_EQ(i.m_byTS, 0x3F);
  EXPECT_EQ(i.m_byT0, 0x80);
  EXPECT_EQ(i.m_byTCK, 0xFF);

  auto ta = Bytes("3B80801F0718");
  CAtr t(ta.data(), static_cast<unsigned>(ta.size()));
  EXPECT_EQ(t.m_aLevels[2].bHasTA, 1);
  EXPECT_EQ(t.m_aLevels[2].TA, 0x07);
  EXPECT_EQ(t.m_byTCK, 0x18);

  // Level n takes its protocol from the low nibble of m_aLevels[n - 2].TD, so level 2 reads 0 from
  // 0x80. Level 1 has no preceding TD, and level 4 exceeds the three present.
  unsigned char p = 0xEE;
  EXPECT_EQ(atr.GetProtocol(1, &p), 1);
  EXPECT_EQ(atr.GetProtocol(4, &p), 1);
  EXPECT_EQ(p, 0xEE);
  EXPECT_EQ(atr.GetProtocol(2, &p), 0);
  EXPECT_EQ(p, 0);
}

TEST(Atr, LongerThan33BytesIsReadOnlyThatFar) {
  std::vector<uint8_t> b(40, 0);
  b[0] = 0x3B;
  // No interface bytes and 15 historical ones: 2 + 15 = 17.
  b[1] = 0x0F;
  CAtr atr(b.data(), 40);
  EXPECT_EQ(atr.m_nLength, 17);
  EXPECT_EQ(atr.m_nHistorical, 15);
}

}  // namespace
