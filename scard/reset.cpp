#include <cstdio>
#include <cstring>

#include "app/corvane_dlg.h"
#include "scard/atr.h"

void CCorvaneDlg::OnReset() {
  char szAtrHex[kAtrHexSize] = {};
  unsigned char abyAtr[kMaxAtrBytes] = {};
  char szStatus[1024] = {};
  unsigned char byProtocol = 0;
  int nLevels = 0;
  if (!m_cardmgr.Reconnect(szAtrHex)) return;
  int nHexLen = static_cast<int>(strlen(szAtrHex));
  HexToBytes(abyAtr, szAtrHex, nHexLen);
  // The parser reads at most the 33 bytes an ATR may have; the text shows all.
  unsigned int nBytes = static_cast<unsigned int>(nHexLen / 2);
  CAtr atr(abyAtr, nBytes < CAtr::kMaxAtr ? nBytes : CAtr::kMaxAtr);
  atr.GetLevelCount(&nLevels);
  atr.GetProtocol(static_cast<unsigned int>(nLevels), &byProtocol);
  snprintf(szStatus, sizeof szStatus, "%s (T=%d).", szAtrHex, byProtocol);
  SetStatus(szStatus);
}
