// Splits an ATR into TS, T0, the interface bytes level by level, the
// historical bytes and TCK.
#pragma once

struct STU_AtrLevel {
  unsigned char TA, bHasTA, TB, bHasTB, TC, bHasTC, TD, bHasTD;
};

class CAtr {
 public:
  static constexpr unsigned int kMaxAtr = 33;

  CAtr(const unsigned char* pbyAtr, unsigned int nCount);
  virtual ~CAtr();

  int Parse(const unsigned char* pbyAtr, unsigned int nCount);
  int GetLevelCount(int* pnLevels) const;
  int GetProtocol(unsigned int nLevel, unsigned char* pbyProtocol) const;

  int m_nLength = 0;
  unsigned char m_byTS = 0;
  unsigned char m_byT0 = 0;
  STU_AtrLevel m_aLevels[7] = {};
  unsigned char m_byTCK = 0;
  unsigned char m_bHasTCK = 0;
  int m_nLevels = 0;
  unsigned char m_abyHistorical[15] = {};
  int m_nHistorical = 0;
};

// The protocol Reset shows: the last level's, 0 when the ATR names none.
unsigned char ResetProtocol(const CAtr& atr);
