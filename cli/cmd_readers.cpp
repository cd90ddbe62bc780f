#include <cstdio>

#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdReaders(const Options&) {
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, "", &index)) return r;
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i)
    printf("%d\t%s\n", i, m.m_arrReaders[i].szName);
  return kOk;
}

}  // namespace cli
