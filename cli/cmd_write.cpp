/*
 * Writes one badge from three given lines, or with a dry run only prints its pages. The lines are
 * checked and turned into pages first, then the log is tried, the reader picked and the tag
 * awaited, so bad input ends the run before a tag is touched. The outcome text built after the
 * write goes to the user and into the log row alike.
 */
#include <cstdio>

#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

int CmdWrite(const Options& o) {
  if (o.args.size() != 3)
    return Usage("write", "three lines are needed (use \"\" for an empty one)");
  std::string lines[3], why;
  std::string notes;
  if (!BadgeLines(o.args, lines, &why, "line", o.drop, &notes)) return Refuse("write", why);
  auto pages = badge::BadgePages(lines[0], lines[1], lines[2]);
  // A dry run returns before the log, the reader or the tag is used, so it works with no reader
  // attached.
  if (o.dryRun) {
    if (o.json) {
      std::string list;
      for (const auto& p : pages) list += (list.empty() ? "\"" : ", \"") + p + "\"";
      printf("{\"pages\": [%s]}\n", list.c_str());
      return kOk;
    }
    for (const auto& p : pages) printf("%s\n", p.c_str());
    return kOk;
  }
  // A log that cannot be kept is found before the tag, not after its badge.
  if (!o.logFile.empty() && !LogWritable(o.logFile, &why))
    return Refuse("write", "the log " + why + "; nothing was written");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  // A negative wait becomes 30 seconds; 0 stays 0.
  if (!AwaitTag(m, name, o.wait < 0 ? 30 : o.wait, "nothing was written", &why)) {
    if (o.json)
      printf(
          "{\"reader\": %s, \"uid\": \"\", \"result\": \"no tag\", \"verified\": false, "
          "\"pages\": 0, \"message\": %s, \"error\": %s}\n",
          JsonString(name).c_str(), JsonString(why).c_str(), JsonString(why).c_str());
    else
      fprintf(stderr, "%s\n", ShowText(why).c_str());
    if (!o.logFile.empty()) AppendLog(o.logFile, name, "", o.args, why);
    return kFailed;
  }
  // Only the log and the JSON show the UID, so a plain run spares the tag this read. It comes
  // before the write, so a failed write is still recorded with its UID.
  std::string uid = o.logFile.empty() && !o.json ? "" : ReadUid(m);
  badge::Outcome out = WriteBadge(m, pages, !o.noVerify, !o.json, "", o.wipe);
  std::string outcome;
  if (out.result != badge::Result::kWritten) {
    outcome = badge::FailureText(out);
    if (!o.json) fprintf(stderr, "%s\n", outcome.c_str());
  } else {
    outcome = WrittenText(out);
    if (!o.json) printf("%s\n", outcome.c_str());
  }
  if (o.json)
    printf(
        "{\"reader\": %s, \"uid\": %s, \"result\": \"%s\", \"verified\": %s, \"pages\": %d, "
        "\"message\": %s%s}\n",
        JsonString(name).c_str(), JsonString(uid).c_str(),
        out.result == badge::Result::kWritten ? "written" : "failed",
        out.verified ? "true" : "false", out.pagesWritten, JsonString(outcome).c_str(),
        out.result == badge::Result::kWritten ? ""
                                              : (", \"error\": " + JsonString(outcome)).c_str());
  // A row that cannot be appended makes the run fail even when the badge was written.
  if (!o.logFile.empty() && !AppendLog(o.logFile, name, uid, o.args, Noted(outcome, notes))) {
    return Error(kFailed, "corvane-cli: the log " + ShowText(o.logFile) + " could not be written.");
  }
  return out.result == badge::Result::kWritten ? kOk : kFailed;
}

}  // namespace cli
