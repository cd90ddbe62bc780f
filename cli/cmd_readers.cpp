#include <cstdio>

#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdReaders(const Options& o) {
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, "", &index)) return r;
  // Index, name and whether a card lies on the reader; nothing is connected.
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i) {
    SCARD_READERSTATE st{};
    st.szReader = m.m_arrReaders[i].szName;
    st.dwCurrentState = SCARD_STATE_UNAWARE;
    bool present = SCardGetStatusChange(m.m_hContext, 0, &st, 1) == SCARD_S_SUCCESS &&
                   (st.dwEventState & SCARD_STATE_PRESENT);
    if (o.json)
      printf("{\"index\": %d, \"name\": %s, \"card\": %s}\n", i,
             JsonString(m.m_arrReaders[i].szName).c_str(), present ? "true" : "false");
    else
      printf("%d\t%s\t%s\n", i, ShowText(m.m_arrReaders[i].szName).c_str(),
             present ? "card" : "no card");
  }
  return kOk;
}

}  // namespace cli
