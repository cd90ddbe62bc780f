#include <algorithm>
#include <cstdio>

#include "base/ansi.h"
#include "cli/cli.h"
#include "cli/csv.h"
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
  std::string text, why;
  if (!ReadInput(file, -1, "the list", &text, &why)) return Usage("batch", why);
  std::u32string decoded;
  size_t bad = 0;
  if (!ui::DecodeUtf8(text, &decoded, &bad)) {
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + bad, '\n'));
    return Usage("batch", file + " is not UTF-8 (line " + std::to_string(line) + ", byte " +
                              std::to_string(bad) +
                              "). A spreadsheet's export in Windows-1252 converts with: iconv -f "
                              "WINDOWS-1252 -t UTF-8 " +
                              file + " > converted.csv");
  }
  std::vector<std::vector<std::string>> rows;
  char delimiter = o.delimiter ? o.delimiter : GuessDelimiter(text);
  if (!ParseCsv(text, &rows, &why, delimiter)) return Usage("batch", file + ": " + why);
  if (o.header && !rows.empty()) rows.erase(rows.begin());
  // Every row is checked before the first tag is touched.
  std::vector<std::vector<std::string>> pages;
  for (size_t i = 0; i < rows.size(); ++i) {
    int row = static_cast<int>(i) + (o.header ? 2 : 1);
    if (rows[i].size() != 3)
      return Usage("batch", "row " + std::to_string(row) + " has " +
                                std::to_string(rows[i].size()) + " columns, not 3");
    std::string lines[3];
    if (!BadgeLines(rows[i], lines, &why, "column"))
      return Usage("batch", "row " + std::to_string(row) + ": " + why);
    pages.push_back(badge::BadgePages(lines[0], lines[1], lines[2]));
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  CatchInterrupt();
  scard::CardMonitor monitor;

  struct Failed {
    int row;
    std::string why;
  };
  std::vector<Failed> failedRows;
  int written = 0, failed = 0, n = static_cast<int>(rows.size());
  std::string lastUid;
  bool stopped = false;
  for (int i = 0; i < n && !stopped; ++i) {
    Progress("Row %d of %d: lay a tag on %s...\n", i + 1, n, name.c_str());
    std::string uid = WaitForNewTag(m, monitor, lastUid, o.wait, name, &why);
    if (uid.empty()) {
      // The rest of the batch stays for another run.
      for (int j = i; j < n; ++j) failedRows.push_back({j, why});
      stopped = true;
      break;
    }
    lastUid = uid;
    if (!o.json) printf("Row %d of %d: tag %s\n", i + 1, n, uid.c_str());
    badge::Outcome out = WriteBadge(m, pages[i], !o.noVerify, !o.json, "  ");
    std::string outcome;
    if (out.result == badge::Result::kWritten) {
      ++written;
      outcome = out.verified ? "written and verified" : "written";
      if (!o.json)
        printf("Row %d of %d: %s, %d page(s).\n", i + 1, n, outcome.c_str(), out.pageCount);
    } else {
      ++failed;
      outcome = "failed: " + badge::FailureText(out);
      failedRows.push_back({i, outcome});
      if (!o.json) printf("Row %d of %d: %s\n", i + 1, n, outcome.c_str());
    }
    if (o.json)
      printf(
          "{\"row\": %d, \"uid\": %s, \"result\": \"%s\", \"verified\": %s, \"pages\": %d, "
          "\"message\": %s}\n",
          i + (o.header ? 2 : 1), JsonString(uid).c_str(),
          out.result == badge::Result::kWritten ? "written" : "failed",
          out.verified ? "true" : "false", out.pagesWritten, JsonString(outcome).c_str());
    if (!o.logFile.empty() && !AppendLog(o.logFile, name, uid, rows[i], outcome))
      fprintf(stderr, "corvane-cli: the log %s could not be written.\n", o.logFile.c_str());
    fflush(stdout);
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
            f.row + (o.header ? 2 : 1), JsonString(f.why).c_str());
    printf("{\"rows\": %d, \"written\": %d, \"failed\": %d, \"not_written\": %d}\n", n, written,
           failed, notDone);
  } else {
    printf("Batch: %d of %d row(s) written, %d failed%s.\n", written, n, failed, rest.c_str());
    if (!failedRows.empty()) {
      printf("Rows not written:\n");
      for (const Failed& f : failedRows) {
        std::string fields = CsvRow(rows[f.row]);
        fields.pop_back();  // its line end
        printf("  row %d (%s): %s\n", f.row + (o.header ? 2 : 1), fields.c_str(), f.why.c_str());
      }
    }
  }
  if (!o.failedFile.empty() && !failedRows.empty()) {
    FILE* out = fopen(o.failedFile.c_str(), "wb");
    bool ok = out != nullptr;
    for (const Failed& f : failedRows) {
      const std::string row = CsvRow(rows[f.row]);
      ok = ok && fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    if (out && fclose(out) != 0) ok = false;
    if (!ok) {
      fprintf(stderr, "corvane-cli: %s could not be written.\n", o.failedFile.c_str());
      return kFailed;
    }
    if (!o.json) printf("The rows not written are in %s.\n", o.failedFile.c_str());
  }
  return failed || notDone ? kFailed : kOk;
}

}  // namespace cli
