#include <cctype>
#include <cstdio>

#include "apdu/apdu_run.h"
#include "badge/badge.h"
#include "base/ansi.h"
#include "cli/cli.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace cli {

volatile sig_atomic_t g_stop = 0;

namespace {
void OnInterrupt(int) { g_stop = 1; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

void CatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
}

int SelectReader(CSCardmgr& m, const std::string& wanted, int* index) {
  if (!m.ListReaders()) {
    fprintf(stderr, "corvane-cli: no reader: %s\n", m.m_szError);
    return kUsage;
  }
  int n = m.m_arrReaders.GetSize();
  if (n == 0) {
    fprintf(stderr, "corvane-cli: no reader is attached.\n");
    return kUsage;
  }
  if (wanted.empty()) {
    *index = 0;
    return kOk;
  }
  if (wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() < 6) {
    *index = std::stoi(wanted);
    if (*index < n) return kOk;
    fprintf(stderr, "corvane-cli: there is no reader %s; %d reader(s) are attached.\n",
            wanted.c_str(), n);
    return kUsage;
  }
  std::vector<int> hits;
  for (int i = 0; i < n; ++i) {
    std::string name = m.m_arrReaders[i].szName;
    if (Lower(name) == Lower(wanted)) {
      *index = i;
      return kOk;
    }
    if (Lower(name).find(Lower(wanted)) != std::string::npos) hits.push_back(i);
  }
  if (hits.size() == 1) {
    *index = hits[0];
    return kOk;
  }
  fprintf(stderr, "corvane-cli: %s reader name holds \"%s\".\n",
          hits.empty() ? "no" : "more than one", wanted.c_str());
  return kUsage;
}

int ConnectReader(CSCardmgr& m, int index) {
  if (m.Connect(index)) return kOk;
  fprintf(stderr, "%s): %s\n", m.m_szError, ResultText(m.m_lResult));
  return kFailed;
}

bool BadgeLines(const std::vector<std::string>& utf8, std::string lines[3], std::string* why) {
  for (int i = 0; i < 3; ++i) {
    std::u32string dropped;
    if (!ui::Utf8ToAnsi(utf8[i], &lines[i], &dropped)) {
      *why = "line " + std::to_string(i + 1) + " is not UTF-8 text";
      return false;
    }
    if (static_cast<int>(lines[i].size()) > kLineLimits[i]) {
      *why = "line " + std::to_string(i + 1) + " has " + std::to_string(lines[i].size()) +
             " characters; at most " + std::to_string(kLineLimits[i]) + " fit";
      return false;
    }
    std::string uncoded = ui::UnicodeToUtf8(dropped + CharsWithoutCode(lines[i]));
    if (!uncoded.empty())
      fprintf(stderr, "corvane-cli: note: line %d: \"%s\" has no badge code and is left out.\n",
              i + 1, uncoded.c_str());
  }
  return true;
}

badge::Outcome WriteBadge(CSCardmgr& m, const std::vector<std::string>& pages, bool verify,
                          const std::string& indent) {
  badge::BadgeWriter writer(pages, {.verify = verify});
  auto send = [&](const std::string& apdu) {
    ApduSend s = SendApdu(m, apdu.c_str());
    // Page commands are shown with the tag's answer; read-backs are not.
    if (s.sent && writer.Writing())
      printf("%s%s %04X\n", indent.c_str(), apdu.c_str(), s.statusWord);
    return badge::Reply{s.sent, s.statusWord, s.response, s.result, s.failure};
  };
  const badge::Outcome& o = writer.Run(send);
  if (o.verified) printf("%sverified %d page(s)\n", indent.c_str(), o.pageCount);
  return o;
}

long LimitMs(double seconds) { return seconds < 0 ? -1 : static_cast<long>(seconds * 1000); }

}  // namespace cli
