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
    SCARD_READERSTATE st;
    bool present = scard::LookAt(m.context(), m.m_arrReaders[i].szName, &st).ok() &&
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
