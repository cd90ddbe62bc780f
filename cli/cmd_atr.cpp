#include <cctype>
#include <cstdio>
#include <vector>

#include "cli/cli.h"
#include "scard/atr.h"
#include "scard/card_name.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

std::string Hex(const unsigned char* b, size_t n) {
  std::vector<char> s(2 * n + 1);
  BytesToHex(s.data(), b, static_cast<int>(n));
  return s.data();
}

}  // namespace

int CmdAtr(const Options& o) {
  if (o.args.size() != 1) return Usage("atr", "one ATR in hex is needed");
  std::string hex;
  for (char c : o.args[0])
    if (!isspace(static_cast<unsigned char>(c)) && c != ':') hex += c;
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return Usage("atr", "not hex byte pairs: " + o.args[0]);
  if (hex.size() / 2 > CAtr::kMaxAtr) return Usage("atr", "an ATR has at most 33 bytes");
  std::vector<unsigned char> b(hex.size() / 2 + 1);
  HexToBytes(b.data(), hex.c_str(), static_cast<int>(hex.size()));
  unsigned n = static_cast<unsigned>(hex.size() / 2);
  CAtr atr(b.data(), 0);
  int result = atr.Parse(b.data(), n);
  std::string j = "{\"result\": " + std::to_string(result) +
                  ", \"length\": " + std::to_string(atr.m_nLength) + ", \"ts\": \"" +
                  Hex(&atr.m_byTS, 1) + "\", \"t0\": \"" + Hex(&atr.m_byT0, 1) +
                  "\", \"levels\": " + std::to_string(atr.m_nLevels) +
                  ", \"protocol\": " + std::to_string(ResetProtocol(atr)) + ", \"historical\": \"" +
                  Hex(atr.m_abyHistorical, result == 0 ? atr.m_nHistorical : 0) + "\", \"tck\": " +
                  (atr.m_bHasTCK && result == 0 ? "\"" + Hex(&atr.m_byTCK, 1) + "\"" : "null") +
                  ", \"interface\": [";
  for (int l = 0; l < atr.m_nLevels; ++l) {
    const STU_AtrLevel& v = atr.m_aLevels[l];
    std::string items;
    auto add = [&](const char* k, unsigned char has, unsigned char val) {
      if (!has) return;
      items += std::string(items.empty() ? "" : ", ") + "\"" + k + "\": \"" + Hex(&val, 1) + "\"";
    };
    add("TA", v.bHasTA, v.TA);
    add("TB", v.bHasTB, v.TB);
    add("TC", v.bHasTC, v.TC);
    add("TD", v.bHasTD, v.TD);
    j += std::string(l ? ", " : "") + "{" + items + "}";
  }
  const std::string name = scard::StorageCardName(b.data(), n);
  const std::string known = scard::AtrListDescription(hex);
  printf("%s], \"card\": %s, \"known_as\": %s}\n", j.c_str(),
         name.empty() ? "null" : JsonString(name).c_str(),
         known.empty() ? "null" : JsonString(known).c_str());
  return result == 0 ? kOk : kFailed;
}

}  // namespace cli
