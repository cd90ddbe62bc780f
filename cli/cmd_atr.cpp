/*
 * Takes one ATR in hex and explains it byte by byte as text, or gives its fields as one JSON
 * object. CmdAtr strips and checks the argument, lets CAtr split the bytes into levels, and then
 * walks those levels in order. In the text form the walk carries two values along: the protocol
 * named by the last TD, which decides how the next level reads, and a running XOR that the TCK
 * must bring to 0. The helpers above it turn bytes into words and keep no state between calls.
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "cli/cli.h"
#include "scard/atr.h"
#include "scard/card_name.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

// The buffer has two digits per byte plus one for the terminator and starts out zero-filled, so n
// == 0 gives an empty string.
std::string Hex(const unsigned char* b, size_t n) {
  std::vector<char> s(2 * n + 1);
  BytesToHex(s.data(), b, static_cast<int>(n));
  return s.data();
}

std::string Spaced(const unsigned char* b, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + Hex(b + i, 1);
  return out;
}

// The attribute lets the compiler check the arguments against the format. vsnprintf cuts the
// result at 159 characters.
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The interface bytes a Y nibble announces, named for level `i`: "TA1 TD1".
std::string Follow(unsigned char y, int i) {
  std::string out;
  const char* names[] = {"TA", "TB", "TC", "TD"};
  // Bit 4 + k stands for names[k] and the low nibble is ignored, so callers pass a whole T0 or TD.
  // With y = 0x90 and i = 1, bits 4 and 7 are set and the result is "TA1 TD1 follow".
  for (int k = 0; k < 4; ++k)
    if (y & (0x10 << k))
      out += (out.empty() ? "" : " ") + std::string(names[k]) + std::to_string(i);
  if (out.empty()) return "";
  // A space in the list means two or more names, which take the plural verb.
  return out + (out.find(' ') == std::string::npos ? " follows" : " follow");
}

// ISO/IEC 7816-3's tables 7 and 8.
std::string FiDi(unsigned char ta1) {
  // The high nibble picks Fi and the clock limit, the low nibble Di; a 0 marks a reserved code.
  // TA1 = 0x95 reads entries 9 and 5: "Fi=512, Di=16, f max 5 MHz".
  static const int kFi[16] = {372, 372, 558, 744,  1116, 1488, 1860, 0,
                              0,   512, 768, 1024, 1536, 2048, 0,    0};
  static const char* const kFmax[16] = {"4", "5", "6",   "8",  "12", "16", "20", "",
                                        "",  "5", "7.5", "10", "15", "20", "",   ""};
  static const int kDi[16] = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};
  const int fi = kFi[ta1 >> 4], di = kDi[ta1 & 0x0F];
  std::string out =
      fi ? "Fi=" + std::to_string(fi) : "Fi reserved (" + std::to_string(ta1 >> 4) + ")";
  out += di ? ", Di=" + std::to_string(di) : ", Di reserved (" + std::to_string(ta1 & 0x0F) + ")";
  if (fi) out += std::string(", f max ") + kFmax[ta1 >> 4] + " MHz";
  return out;
}

// What an interface byte of level `level` (1-based) says; `t` is the protocol
// the TD before it names (levels 3 on).
std::string Meaning(char kind, int level, int t, unsigned char v) {
  // Levels 1 and 2 have fixed meanings and return before t is looked at; from level 3 on the same
  // kind of byte reads differently by protocol.
  if (level == 1) {
    if (kind == 'A') return FiDi(v);
    if (kind == 'B') return v == 0 ? "no programming voltage" : "programming voltage (deprecated)";
    if (kind == 'C')
      return v == 0xFF ? "extra guard time N=255: the least character spacing"
                       : Format("extra guard time N=%d etu", v);
  }
  if (level == 2) {
    if (kind == 'A')
      return "specific mode, protocol T=" + std::to_string(v & 0x0F) +
             ((v & 0x80) ? "; the mode cannot change" : "; the mode can change") +
             ((v & 0x10) ? "; implicit Fi/Di" : "; Fi/Di from TA1");
    if (kind == 'B') return "programming voltage (deprecated)";
    if (kind == 'C') return Format("waiting time integer WI=%d (T=0)", v);
  }
  if (t == 1) {
    if (kind == 'A') return Format("IFSC=%d bytes (T=1)", v);
    // One nibble each: 0x45 gives BWI=4, CWI=5.
    if (kind == 'B') return Format("BWI=%d, CWI=%d (T=1)", v >> 4, v & 0x0F);
    if (kind == 'C') return std::string("error detection ") + ((v & 1) ? "CRC" : "LRC") + " (T=1)";
  }
  if (t == 15) {
    if (kind == 'A') {
      // The top two bits give an index of 0 to 3, so it stays inside kStop; the low three bits are
      // the classes. 0xC3 reads "clock stop no preference; class A (5 V), B (3 V)".
      static const char* const kStop[4] = {"not supported", "state L", "state H", "no preference"};
      std::string classes;
      const char* const kClass[3] = {"A (5 V)", "B (3 V)", "C (1.8 V)"};
      for (int k = 0; k < 3; ++k)
        if (v & (1 << k)) classes += (classes.empty() ? "" : ", ") + std::string(kClass[k]);
      return std::string("clock stop ") + kStop[v >> 6] + "; class " +
             (classes.empty() ? "none named" : classes);
    }
    if (kind == 'B') return "use of contact C6 (standard or proprietary)";
  }
  // Reached for protocols other than 1 and 15, and for a TC under T=15.
  return "for T=" + std::to_string(t);
}

// `next` is the level of the bytes this TD announces, one above its own. TD1 = 0x31 with next = 2
// gives "TA2 TB2 follow; protocol T=1".
std::string TdMeaning(unsigned char td, int next) {
  const int t = td & 0x0F;
  std::string follow = Follow(td, next);
  return (follow.empty() ? "" : follow + "; ") + (t == 15
                                                      ? std::string("global interface bytes (T=15)")
                                                      : "protocol T=" + std::to_string(t));
}

// The empty case must come first, since the tests after it read h[0].
std::string HistoricalCategory(const unsigned char* h, int n) {
  if (n == 0) return "";
  if (h[0] == 0x00) return "category 00: COMPACT-TLV objects, status in the last three bytes";
  if (h[0] == 0x10) return "category 10: a DIR data reference follows";
  if (h[0] == 0x80) return "category 80: COMPACT-TLV objects";
  if (h[0] > 0x80 && h[0] <= 0x8F) return Format("category %02X: reserved", h[0]);
  return Format("category %02X: proprietary", h[0]);
}

void Line(const std::string& name, unsigned char value, const std::string& meaning) {
  printf("%-5s%02X  %s\n", name.c_str(), value, ShowText(meaning).c_str());
}

}  // namespace

int CmdAtr(const Options& o) {
  if (o.args.size() != 1) return Usage("atr", "one ATR in hex is needed");
  std::string hex;
  // Spaces and colons are dropped, so "3B 80" and "3B:80" read alike. The cast is needed because
  // isspace is undefined for negative char values.
  for (char c : o.args[0])
    if (!isspace(static_cast<unsigned char>(c)) && c != ':') hex += c;
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return Refuse("atr", "not hex byte pairs: " + o.args[0]);
  if (hex.size() / 2 > CAtr::kMaxAtr)
    return Refuse("atr", "an ATR has at most " + std::to_string(CAtr::kMaxAtr) + " bytes");
  // The extra byte keeps the buffer non-empty when the argument held nothing but separators, which
  // passes the checks above with zero digits.
  std::vector<unsigned char> b(hex.size() / 2 + 1);
  HexToBytes(b.data(), hex.c_str(), static_cast<int>(hex.size()));
  unsigned n = static_cast<unsigned>(hex.size() / 2);
  CAtr atr(b.data(), 0);
  int result = atr.Parse(b.data(), n);
  const std::string name = scard::StorageCardName(b.data(), n);
  const std::string known = scard::AtrListDescription(hex);
  if (!o.json) {
    // This minimum applies to the text form; with --json a short input goes on and is reported
    // through "result" and the exit code.
    if (n < 2) return Error(kFailed, "corvane-cli atr: an ATR has at least TS and T0.");
    printf("ATR  %s\n", Spaced(b.data(), n).c_str());
    Line("TS", atr.m_byTS,
         atr.m_byTS == 0x3B   ? "direct convention"
         : atr.m_byTS == 0x3F ? "inverse convention (sent as " + Hex(b.data(), 1) + ")"
                              : "not a convention byte (3B direct, 3F inverse)");
    const std::string follow = Follow(atr.m_byT0, 1);
    const int k = atr.m_byT0 & 0x0F;
    Line("T0", atr.m_byT0,
         (follow.empty() ? "" : follow + "; ") + std::to_string(k) + " historical byte" +
             (k == 1 ? "" : "s"));
    // Tested after TS and T0 are printed, so the reader sees what T0 announced before the error.
    // The code below relies on a complete parse.
    if (result != 0)
      return Error(kFailed,
                   "corvane-cli atr: the ATR ends before the bytes its T0 and TD bytes announce.");
    // Interface bytes, and the XOR from T0 to TCK that must come to 0.
    unsigned char check = atr.m_byT0;
    std::string protocols;
    int t = 0;  // the protocol the TD before a level names
    for (int l = 0; l < atr.m_nLevels; ++l) {
      const STU_AtrLevel& v = atr.m_aLevels[l];
      const std::string i = std::to_string(l + 1);
      if (v.bHasTA) Line("TA" + i, v.TA, Meaning('A', l + 1, t, v.TA)), check ^= v.TA;
      if (v.bHasTB) Line("TB" + i, v.TB, Meaning('B', l + 1, t, v.TB)), check ^= v.TB;
      if (v.bHasTC) Line("TC" + i, v.TC, Meaning('C', l + 1, t, v.TC)), check ^= v.TC;
      if (v.bHasTD) {
        Line("TD" + i, v.TD, TdMeaning(v.TD, l + 2));
        check ^= v.TD;
        // Set last in the round, so TA, TB and TC of this level were read under the previous TD
        // and the new protocol counts from the next level.
        t = v.TD & 0x0F;
        const std::string p = "T=" + std::to_string(t);
        // T=15 marks global bytes rather than a transmission protocol, so it is not listed. TD1 =
        // 0x81 and TD2 = 0x31 both name T=1, which is listed once.
        if (t != 15 && protocols.find(p) == std::string::npos)
          protocols += (protocols.empty() ? "" : ", ") + p;
      }
    }
    if (atr.m_nHistorical)
      printf("Historical bytes (%d): %s\n", atr.m_nHistorical,
             Spaced(atr.m_abyHistorical, atr.m_nHistorical).c_str());
    else
      printf("Historical bytes: none\n");
    const std::string category = HistoricalCategory(atr.m_abyHistorical, atr.m_nHistorical);
    if (!category.empty()) printf("     %s\n", category.c_str());
    // A single printable byte is not shown as text; from two on, one byte outside 0x20 to 0x7E is
    // enough to drop the line.
    bool text = atr.m_nHistorical >= 2;
    for (int k = 0; k < atr.m_nHistorical; ++k)
      text = text && atr.m_abyHistorical[k] >= 0x20 && atr.m_abyHistorical[k] < 0x7F;
    if (text)
      printf("     as text: \"%.*s\"\n", atr.m_nHistorical,
             reinterpret_cast<const char*>(atr.m_abyHistorical));
    for (int k = 0; k < atr.m_nHistorical; ++k) check ^= atr.m_abyHistorical[k];
    // TS is not part of the sum. For 3B 80 80 01 01, T0, TD1, TD2 and TCK give 80 ^ 80 ^ 01 ^ 01 =
    // 00.
    if (atr.m_bHasTCK) {
      check ^= atr.m_byTCK;
      Line("TCK", atr.m_byTCK,
           check == 0 ? "checks (T0 to TCK XOR to 00)"
                      : Format("does not check: T0 to TCK XOR to %02X, not 00", check));
    } else {
      printf("No TCK: only T=0 is named.\n");
    }
    // Bytes past the parsed length are shown, not treated as an error.
    if (static_cast<unsigned>(atr.m_nLength) < n)
      printf("After the ATR: %s\n", Spaced(b.data() + atr.m_nLength, n - atr.m_nLength).c_str());
    // With no protocol collected from the TD bytes, T=0 is printed.
    printf("Protocol%s: %s\n", protocols.find(',') == std::string::npos ? "" : "s",
           protocols.empty() ? "T=0" : protocols.c_str());
    if (!name.empty()) printf("Card: %s\n", ShowText(name).c_str());
    if (!known.empty()) printf("Known as: %s\n", ShowText(known).c_str());
    return kOk;
  }
  // The historical bytes and TCK are given after a complete parse; otherwise they become "" and
  // null.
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
    // An absent byte leaves its key out, so a level without interface bytes comes out as {}.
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
  // The strings from JsonString live until printf returns, so their c_str() pointers hold for the
  // call.
  printf("%s], \"card\": %s, \"known_as\": %s}\n", j.c_str(),
         name.empty() ? "null" : JsonString(name).c_str(),
         known.empty() ? "null" : JsonString(known).c_str());
  // The object is printed for a failed parse too; the exit code tells the two apart.
  return result == 0 ? kOk : kFailed;
}

}  // namespace cli
