/*
 * Power-cycles the card through CSCardmgr::Reconnect and turns the hex ATR it wrote back into
 * bytes, because CAtr parses bytes. The protocol shown beside the ATR is the one CAtr gives at its
 * level count.
 */
#include <cstdio>
#include <cstring>

#include "scard/atr.h"
#include "scard/sc_cardmgr.h"

unsigned char ResetProtocol(const CAtr& atr) {
  unsigned char byProtocol = 0;
  int nLevels = 0;
  atr.GetLevelCount(&nLevels);
  atr.GetProtocol(static_cast<unsigned int>(nLevels), &byProtocol);
  return byProtocol;
}

int ResetCard(CSCardmgr& cardmgr, std::string* status) {
  char szAtrHex[kAtrHexSize] = {};
  unsigned char abyAtr[kMaxAtrBytes] = {};
  char szStatus[1024] = {};
  if (!cardmgr.Reconnect(szAtrHex)) return 0;
  int nHexLen = static_cast<int>(strlen(szAtrHex));
  // Reconnect writes at most 80 digits, so the result fits the 40 bytes of abyAtr.
  HexToBytes(abyAtr, szAtrHex, nHexLen);
  // The parser reads at most the 33 bytes an ATR may have; the text shows all.
  unsigned int nBytes = static_cast<unsigned int>(nHexLen / 2);
  CAtr atr(abyAtr, nBytes < CAtr::kMaxAtr ? nBytes : CAtr::kMaxAtr);
  snprintf(szStatus, sizeof szStatus, "%s (T=%d).", szAtrHex, ResetProtocol(atr));
  *status = szStatus;
  return 1;
}
