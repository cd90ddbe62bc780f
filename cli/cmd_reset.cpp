/*
 * Resets the card on one reader and reports its ATR, protocol and what is known of the card.
 * CmdReset selects and connects the reader, then PrintReset does the reset and the output; the
 * shell calls PrintReset directly on the connection it keeps.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/cli.h"
#include "scard/card_name.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int PrintReset(CSCardmgr& m, const std::string& reader, bool json) {
  std::string status;
  if (!ResetCard(m, &status))
    return Error(kFailed, std::string("The card on ") + reader + " could not be reset.");
  // "ATR (T=n)."
  const size_t cut = status.find(" (T=");
  // For "3B00 (T=1)." cut is 4, giving the ATR "3B00" and a protocol number read from offset 8.
  // Without the suffix cut is npos: the whole status is the ATR and the protocol prints as 0.
  const std::string atr = status.substr(0, cut);
  if (json) {
    std::vector<uint8_t> b(atr.size() / 2);
    HexToBytes(b.data(), atr.c_str(), static_cast<int>(atr.size()));
    const std::string name = scard::StorageCardName(b.data(), b.size());
    const std::string known = scard::AtrListDescription(atr);
    printf("{\"reader\": %s, \"atr\": %s, \"protocol\": %d, \"card\": %s, \"known_as\": %s}\n",
           JsonString(reader).c_str(), JsonString(atr).c_str(),
           cut == std::string::npos ? 0 : atoi(status.c_str() + cut + 4),
           name.empty() ? "null" : JsonString(name).c_str(),
           known.empty() ? "null" : JsonString(known).c_str());
  } else {
    printf("%s\n", ShowText(status + scard::CardSentences(atr)).c_str());
  }
  return kOk;
}

int CmdReset(const Options& o) {
  if (!o.args.empty()) return Usage("reset", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index, o.wait)) return r;
  return PrintReset(m, m.m_arrReaders[index].szName, o.json);
}

}  // namespace cli
