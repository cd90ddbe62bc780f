#include <cstdio>

#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdReset(const Options& o) {
  if (!o.args.empty()) return Usage("reset", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index)) return r;
  std::string status;
  if (!ResetCard(m, &status)) {
    fprintf(stderr, "The card on %s could not be reset.\n", m.m_arrReaders[index].szName);
    return kFailed;
  }
  printf("%s\n", status.c_str());
  return kOk;
}

}  // namespace cli
