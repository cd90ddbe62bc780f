#include <cstdio>

#include "badge/tag_wait.h"
#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdWrite(const Options& o) {
  if (o.args.size() != 3)
    return Usage("write", "three lines are needed (use \"\" for an empty one)");
  std::string lines[3], why;
  if (!BadgeLines(o.args, lines, &why)) return Usage("write", why);
  auto pages = badge::BadgePages(lines[0], lines[1], lines[2]);
  if (o.dryRun) {
    for (const auto& p : pages) printf("%s\n", p.c_str());
    return kOk;
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  double limit = o.wait < 0 ? 30 : o.wait;
  if (!m.Connect(index)) fprintf(stderr, "Waiting for a tag on %s...\n", name.c_str());
  if (badge::WaitForTag(m, index, LimitMs(limit), nullptr) != badge::TagWaitState::kPresent) {
    fprintf(stderr, "No tag came on %s within %g seconds: nothing was written.\n", name.c_str(),
            limit);
    return kFailed;
  }
  badge::Outcome out = WriteBadge(m, pages, o.verify, "");
  if (out.result != badge::Result::kWritten) {
    fprintf(stderr, "%s\n", badge::FailureText(out).c_str());
    return kFailed;
  }
  printf("Badge written: %d page(s) from page %d.\n", out.pageCount, badge::kStartPage);
  return kOk;
}

}  // namespace cli
