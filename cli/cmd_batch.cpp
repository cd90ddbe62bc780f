#include <algorithm>
#include <cstdio>

#include "base/ansi.h"
#include "cli/cli.h"
#include "desk/badge_list.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

// Waits for a tag other than the last one written: the old tag must leave
// first. One limit covers the whole wait. Returns the new tag's UID, or ""
// with `why` set.
std::string WaitForNewTag(CSCardmgr& m, scard::CardMonitor& monitor, const std::string& lastUid,
                          double seconds, const std::string& reader, std::string* why) {
  const auto start = scard::Clock::now();
  for (;;) {
    double left = seconds < 0 ? -1 : std::max(0.0, seconds - scard::MsSince(start) / 1000.0);
    int32_t failure = 0;
    // After the first row only a tag laid on after the last write counts.
    scard::CardWait w = AwaitCard(m, monitor, reader, left, !lastUid.empty(), &failure);
    if (w == scard::CardWait::kStopped || g_stop) {
      *why = "not written (stopped)";
      return "";
    }
    if (w != scard::CardWait::kReady) {
      const scard::ReaderView* r = monitor.Find(reader);
      if (!lastUid.empty() && failure == 0 && r && r->CardPresent()) {
        char buf[512];
        snprintf(buf, sizeof buf,
                 "not written: the tag written before was still on %s after %g second%s.",
                 reader.c_str(), seconds, seconds == 1 ? "" : "s");
        *why = buf;
      } else {
        *why = "not written: " + scard::NoTagText(reader, seconds, failure);
      }
      return "";
    }
    std::string uid = ReadUid(m);
    if (!uid.empty() && uid != lastUid) return uid;
    // The same tag laid on again: it has its badge already.
  }
}

}  // namespace

int CmdBatch(const Options& o) {
  if (o.args.size() != 1) return Usage("batch", "one CSV file is needed");
  const std::string& file = o.args[0];
  std::string why;
  desk::BadgeList list;
  {
    std::string bytes;  // gone once the rows are read
    if (!ReadInput(file, -1, "the list", &bytes, &why)) return Usage("batch", why);
    desk::ListOptions lo;
    lo.header = o.header;
    lo.columns = o.columns;
    lo.delimiter = o.delimiter;
    lo.drop = o.drop;
    if (!desk::ReadBadgeList(bytes, lo, &list, &why)) {
      std::string hint;
      if (why.rfind("is not UTF-8", 0) == 0)
        hint =
            ". A spreadsheet's export in Windows-1252 converts with: iconv -f WINDOWS-1252 -t "
            "UTF-8 " +
            file + " > converted.csv";
      return Usage("batch",
                   ShowText(file) + (why.rfind("is not", 0) == 0 ? " " : ": ") + why + hint);
    }
  }
  // Every row is checked before the first tag is touched, and every one that
  // cannot be written is named at once, by its line in the file.
  if (int bad = list.Problems()) {
    std::string text = ShowText(file) + ": " + desk::Count(bad, "row") + " cannot be written:";
    for (const desk::BadgeRow& r : list.rows)
      if (!r.blank && !r.problem.empty())
        text += "\n  line " + std::to_string(r.line) + ": " + ShowText(r.problem);
    return Usage("batch", text);
  }
  std::vector<const desk::BadgeRow*> rows;
  for (const desk::BadgeRow& r : list.rows) {
    if (r.blank)
      fprintf(stderr, "corvane-cli: note: line %d is blank and is skipped.\n", r.line);
    else
      rows.push_back(&r);
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  CatchInterrupt();
  scard::CardMonitor monitor;

  struct Failed {
    const desk::BadgeRow* row;
    std::string why;
  };
  std::vector<Failed> failedRows;
  int written = 0, failed = 0, n = static_cast<int>(rows.size());
  std::string lastUid;
  for (int i = 0, tries = 0; i < n; ++i, tries = 0) {
    const desk::BadgeRow& row = *rows[i];
    const std::vector<std::string> utf8 = {list.Line(row, 0), list.Line(row, 1), list.Line(row, 2)};
    std::string ansi[3];
    BadgeLines(utf8, ansi, &why, "column", o.drop);
    // The row's pages are made when it is written: a long list stays small.
    const std::vector<std::string> pages = badge::BadgePages(ansi[0], ansi[1], ansi[2]);
  again:
    Progress("Line %d (%d of %d): lay a tag on %s...\n", row.line, i + 1, n, name.c_str());
    std::string uid = WaitForNewTag(m, monitor, lastUid, o.wait, name, &why);
    if (uid.empty()) {
      // The rest of the batch stays for another run.
      for (int j = i; j < n; ++j) failedRows.push_back({rows[j], why});
      break;
    }
    lastUid = uid;
    if (!o.json) printf("Line %d (%d of %d): tag %s\n", row.line, i + 1, n, uid.c_str());
    badge::Outcome out = WriteBadge(m, pages, !o.noVerify, !o.json, "  ", o.wipe);
    std::string outcome;
    const bool ok = out.result == badge::Result::kWritten;
    if (ok) {
      outcome = out.verified ? "written and verified" : "written";
      if (!o.json)
        printf("Line %d (%d of %d): %s, %d page(s).\n", row.line, i + 1, n, outcome.c_str(),
               out.pageCount);
    } else {
      outcome = "failed: " + badge::FailureText(out);
      if (!o.json) printf("Line %d (%d of %d): %s\n", row.line, i + 1, n, outcome.c_str());
    }
    if (o.json)
      printf(
          "{\"row\": %d, \"uid\": %s, \"result\": \"%s\", \"verified\": %s, \"pages\": %d, "
          "\"message\": %s}\n",
          row.line, JsonString(uid).c_str(), ok ? "written" : "failed",
          out.verified ? "true" : "false", out.pagesWritten, JsonString(outcome).c_str());
    if (!o.logFile.empty() && !AppendLog(o.logFile, name, uid, utf8, outcome))
      Error(kFailed, "corvane-cli: the log " + ShowText(o.logFile) + " could not be written.");
    fflush(stdout);
    if (ok) {
      ++written;
    } else if (tries++ < o.retry && !g_stop) {
      // --retry: the same row again, on the next tag.
      Progress("Line %d: trying again on the next tag (%d of %d).\n", row.line, tries, o.retry);
      goto again;
    } else {
      ++failed;
      failedRows.push_back({&row, outcome});
    }
  }
  int notDone = n - written - failed;
  std::string rest;
  if (notDone)
    rest = ", " + std::to_string(notDone) +
           (g_stop ? " not written (stopped)" : " not written (no tag came)");
  if (o.json) {
    for (const Failed& f : failedRows)
      if (f.why.rfind("failed: ", 0) != 0)
        printf(
            "{\"row\": %d, \"uid\": \"\", \"result\": \"not written\", \"verified\": false, "
            "\"pages\": 0, \"message\": %s}\n",
            f.row->line, JsonString(f.why).c_str());
    printf("{\"rows\": %d, \"written\": %d, \"failed\": %d, \"not_written\": %d}\n", n, written,
           failed, notDone);
  } else {
    printf("Batch: %d of %s written, %d failed%s.\n", written, desk::Count(n, "row").c_str(),
           failed, rest.c_str());
    if (!failedRows.empty()) {
      printf("Rows not written:\n");
      for (const Failed& f : failedRows) {
        std::string fields = CsvRow(f.row->fields);
        fields.pop_back();  // its line end
        printf("  line %d (%s): %s\n", f.row->line, ShowText(fields).c_str(),
               ShowText(f.why).c_str());
      }
    }
  }
  if (!o.failedFile.empty() && !failedRows.empty()) {
    // Exact, header and all: it is read back as a list.
    FILE* out = fopen(o.failedFile.c_str(), "wb");
    bool ok = out != nullptr;
    std::vector<std::vector<std::string>> all;
    if (!list.header.empty()) all.push_back(list.header);
    for (const Failed& f : failedRows) all.push_back(f.row->fields);
    for (const auto& fields : all) {
      const std::string text = CsvRow(fields);
      ok = ok && fwrite(text.data(), 1, text.size(), out) == text.size();
    }
    if (out && fclose(out) != 0) ok = false;
    if (!ok)
      return Error(kFailed, "corvane-cli: " + ShowText(o.failedFile) + " could not be written.");
    if (!o.json) printf("The rows not written are in %s.\n", ShowText(o.failedFile).c_str());
  }
  return failed || notDone ? kFailed : kOk;
}

}  // namespace cli
