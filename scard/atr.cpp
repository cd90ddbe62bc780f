/*
 * Decodes an answer to reset into the public fields of CAtr. Parse brings the bytes to the direct
 * convention, then follows the chain in which each TD announces the next level, and ends with the
 * historical bytes and TCK. The getters report what that pass stored.
 */
#include "scard/atr.h"

namespace {

// Interface bytes a Y nibble announces: the bits set in it.
const int kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// An inverse-convention byte read in the direct convention: reverse the bits,
// then invert them.
unsigned char FromInverse(unsigned char b) {
  unsigned char r = 0;
  // For example 0x03 reverses to 0xC0 and inverts to 0x3F.
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<unsigned char>(1 << (7 - i));
  return static_cast<unsigned char>(~r);
}

}  // namespace

// The result is dropped here; after a failure m_nLength is still 0, since Parse sets it last.
CAtr::CAtr(const unsigned char* pbyAtr, unsigned int nCount) { Parse(pbyAtr, nCount); }

CAtr::~CAtr() = default;

int CAtr::Parse(const unsigned char* pbyAtr, unsigned int nCount) {
  if (nCount < 2) return 2;
  unsigned int n = nCount < kMaxAtr ? nCount : kMaxAtr;
  unsigned char b[kMaxAtr];
  bool inverse = pbyAtr[0] == 0x03;
  for (unsigned int i = 0; i < n; ++i) b[i] = inverse ? FromInverse(pbyAtr[i]) : pbyAtr[i];

  m_byTS = b[0];
  m_byT0 = b[1];
  m_nHistorical = m_byT0 & 0x0F;
  m_bHasTCK = 0;
  unsigned int p = 1;
  unsigned char y = m_byT0;
  int level = 0;
  for (;;) {
    STU_AtrLevel& l = m_aLevels[level];
    // p indexes the last byte taken, so p plus the announced count must stay below n: T0 = 0x80
    // needs n of at least 3.
    if (p + kCount[y >> 4] >= n) return 2;
    l.bHasTA = (y & 0x10) ? 1 : 0;
    if (l.bHasTA) l.TA = b[++p];
    l.bHasTB = (y & 0x20) ? 1 : 0;
    if (l.bHasTB) l.TB = b[++p];
    l.bHasTC = (y & 0x40) ? 1 : 0;
    if (l.bHasTC) l.TC = b[++p];
    if (!(y & 0x80)) {
      l.bHasTD = 0;
      break;
    }
    l.TD = b[++p];
    l.bHasTD = 1;
    // Overwritten at each level, so the last TD decides.
    m_bHasTCK = (l.TD & 0x0F) ? 1 : 0;
    if (level == 6) return 2;  // a TD here would open an eighth level
    y = l.TD;
    ++level;
  }
  m_nLevels = level + 1;
  unsigned int k = static_cast<unsigned int>(m_nHistorical);
  if (p + k >= n) return 2;
  for (unsigned int i = 0; i < k; ++i) m_abyHistorical[i] = b[p + 1 + i];
  p += k;
  if (m_bHasTCK) {
    ++p;
    if (p >= n) return 2;
    m_byTCK = b[p];
  }
  m_nLength = static_cast<int>(p) + 1;
  return 0;
}

int CAtr::GetLevelCount(int* pnLevels) const {
  *pnLevels = m_nLevels;
  return 0;
}

int CAtr::GetProtocol(unsigned int nLevel, unsigned char* pbyProtocol) const {
  // Levels count from 1; level 2's protocol sits in the first level's TD, index 0.
  if (nLevel > static_cast<unsigned int>(m_nLevels) || nLevel < 2) return 1;
  const STU_AtrLevel& prev = m_aLevels[nLevel - 2];
  *pbyProtocol = prev.bHasTD ? (prev.TD & 0x0F) : 0;
  return 0;
}
