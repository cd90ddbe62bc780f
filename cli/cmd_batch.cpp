#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "apdu/apdu_run.h"
#include "badge/tag_wait.h"
#include "cli/cli.h"
#include "cli/csv.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

std::string ReadUid(CSCardmgr& m) {
  ApduSend s = SendApdu(m, "FFCA000000");
  return s.sent && s.statusWord == 0x9000 ? s.response : "";
}

}  // namespace

int CmdBatch(const Options& o) {
  if (o.args.size() != 1) return Usage("batch", "one CSV file is needed");
  std::ifstream in(o.args[0], std::ios::binary);
  if (!in) return Usage("batch", "cannot read " + o.args[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string why;
  if (!ParseCsv(ss.str(), &rows, &why)) return Usage("batch", o.args[0] + ": " + why);
  if (o.header && !rows.empty()) rows.erase(rows.begin());
  // Every row is checked before the first tag is touched.
  std::vector<std::vector<std::string>> pages;
  for (size_t i = 0; i < rows.size(); ++i) {
    int line = static_cast<int>(i) + (o.header ? 2 : 1);
    if (rows[i].size() != 3)
      return Usage("batch", "row " + std::to_string(line) + " has " +
                                std::to_string(rows[i].size()) + " columns, not 3");
    std::string lines[3];
    if (!BadgeLines(rows[i], lines, &why))
      return Usage("batch", "row " + std::to_string(line) + ": " + why);
    pages.push_back(badge::BadgePages(lines[0], lines[1], lines[2]));
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  CatchInterrupt();
  auto stop = [] { return g_stop != 0; };

  int written = 0, failed = 0, n = static_cast<int>(rows.size());
  std::string lastUid;
  bool stopped = false;
  for (int i = 0; i < n && !stopped; ++i) {
    fprintf(stderr, "Row %d of %d: lay a tag on %s...\n", i + 1, n, name.c_str());
    std::string uid;
    // The tag just written must leave before the next one counts.
    for (;;) {
      if (g_stop ||
          badge::WaitForTag(m, index, LimitMs(o.wait), stop) != badge::TagWaitState::kPresent) {
        stopped = true;
        break;
      }
      uid = ReadUid(m);
      if (!uid.empty() && uid != lastUid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (stopped) break;
    lastUid = uid;
    printf("Row %d of %d: tag %s\n", i + 1, n, uid.c_str());
    badge::Outcome out = WriteBadge(m, pages[i], o.verify, "  ");
    if (out.result == badge::Result::kWritten) {
      ++written;
      printf("Row %d of %d: written, %d page(s).\n", i + 1, n, out.pageCount);
    } else {
      ++failed;
      printf("Row %d of %d: failed: %s\n", i + 1, n, badge::FailureText(out).c_str());
    }
    fflush(stdout);
  }
  int notDone = n - written - failed;
  std::string rest;
  if (notDone)
    rest = ", " + std::to_string(notDone) +
           (g_stop ? " not written (stopped)" : " not written (no tag came)");
  printf("Batch: %d of %d row(s) written, %d failed%s.\n", written, n, failed, rest.c_str());
  return failed || notDone ? kFailed : kOk;
}

}  // namespace cli
