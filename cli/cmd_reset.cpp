#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdReset(const Options& o) {
  if (!o.args.empty()) return Usage("reset", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index, o.wait)) return r;
  std::string status;
  if (!ResetCard(m, &status)) {
    fprintf(stderr, "The card on %s could not be reset.\n", m.m_arrReaders[index].szName);
    return kFailed;
  }
  if (o.json) {
    // "ATR (T=n)."
    size_t cut = status.find(" (T=");
    printf("{\"reader\": %s, \"atr\": %s, \"protocol\": %d}\n",
           JsonString(m.m_arrReaders[index].szName).c_str(),
           JsonString(status.substr(0, cut)).c_str(),
           cut == std::string::npos ? 0 : atoi(status.c_str() + cut + 4));
  } else {
    printf("%s\n", status.c_str());
  }
  return kOk;
}

}  // namespace cli
