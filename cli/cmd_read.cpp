/*
 * Waits for a tag on the chosen reader and prints the three text lines of its badge, as one JSON
 * object or one line each. One CSCardmgr carries the state: SelectReader fills its reader list,
 * AwaitTag connects, and the UID and badge are then read over that connection.
 */
#include <cstdio>

#include "badge/badge_reader.h"
#include "badge/card_link.h"
#include "base/ansi.h"
#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdRead(const Options& o) {
  if (!o.args.empty()) return Usage("read", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  std::string why;
  if (!AwaitTag(m, name, o.wait < 0 ? 30 : o.wait, "nothing was read", &why))
    return Error(kFailed, why);
  std::string uid = ReadUid(m);
  badge::ReadOutcome r = badge::ReadBadge(badge::CardLink(m));
  if (r.result != badge::ReadOutcome::Result::kRead)
    return Error(kFailed, badge::ReadFailureText(r));
  std::string lines[3];
  // JsonString and ShowText are handed UTF-8, so the tag's ANSI bytes are converted first.
  for (int i = 0; i < 3; ++i) lines[i] = base::AnsiToUtf8(r.lines[i]);
  if (o.json) {
    printf("{\"reader\": %s, \"uid\": %s, \"lines\": [%s, %s, %s]}\n", JsonString(name).c_str(),
           JsonString(uid).c_str(), JsonString(lines[0]).c_str(), JsonString(lines[1]).c_str(),
           JsonString(lines[2]).c_str());
  } else {
    // A tag's bytes are outside text too.
    for (const std::string& l : lines) printf("%s\n", ShowText(l).c_str());
  }
  return kOk;
}

}  // namespace cli
