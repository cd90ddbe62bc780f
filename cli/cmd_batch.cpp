#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "apdu/apdu_run.h"
#include "badge/card_link.h"
#include "base/ansi.h"
#include "base/platform_file.h"
#include "cli/cli.h"
#include "desk/badge_list.h"
#include "desk/journal.h"
#include "desk/shared_store.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

// Waits for a tag other than the last one written: the old tag must leave
// first, and a tag this batch wrote before (`written`: its UID and line)
// keeps its badge. One limit covers the whole wait. Returns the new tag's
// UID, or "" with `why` set.
std::string WaitForNewTag(CSCardmgr& m, scard::CardMonitor& monitor, const std::string& lastUid,
                          const std::map<std::string, int>& written, double seconds,
                          const std::string& reader, std::string* why) {
  const auto start = scard::Clock::now();
  // After the first row only a tag laid on after the last write counts.
  bool fresh = !lastUid.empty();
  for (;;) {
    double left = seconds < 0 ? -1 : std::max(0.0, seconds - scard::MsSince(start) / 1000.0);
    int32_t failure = 0;
    scard::CardWait w = AwaitCard(m, monitor, reader, left, fresh, &failure);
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
    std::string uid;
    int sw = 0;
    // A tag that gives no UID is never written, as it could not be told
    // from the next one.
    if (apdu::ReadTagUid(m, &uid, &sw) && uid.empty()) {
      char text[512];
      snprintf(text, sizeof text,
               "the tag on %s gives no UID (it answered %04X) and is not written; lay another tag",
               reader.c_str(), sw);
      Note(text);
      fresh = true;
      continue;
    }
    if (const auto at = written.find(uid); !uid.empty() && uid != lastUid && at != written.end()) {
      char text[512];
      snprintf(text, sizeof text,
               "tag %s holds the badge of line %d, written before; it is not written over; lay "
               "another tag",
               uid.c_str(), at->second);
      Note(text);
      fresh = true;
      continue;
    }
    if (!uid.empty() && uid != lastUid) return uid;
    // The same tag laid on again: it has its badge already.
    fresh = !lastUid.empty();
  }
}

// While the shared store is out of reach (its server stopped, the network
// gone), no tag is written: the batch tries it again, a quarter of a second
// and then less often, and goes on once it is back. False with `why` when
// it refuses rather than being away, or the batch was stopped.
bool WaitForStore(desk::DeskStore& store, std::string* why) {
  Note("the desk store cannot be reached (" + *why +
       "); no tag is written until it is back, Ctrl-C ends the batch");
  for (int ms = 250; !g_stop; ms = std::min(ms * 2, 2000)) {
    for (int slept = 0; slept < ms && !g_stop; slept += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_stop) break;
    std::vector<desk::Recorded> kept;
    std::vector<std::string> skipped;
    if (store.Recall(&kept, &skipped, why)) {
      Note("the desk store is back");
      return true;
    }
    if (!store.Lost()) return false;
  }
  *why = "the batch was stopped while the desk store was away";
  return false;
}

// The column (1 to 3, as the problem names it) a row's problem is in; 0
// for the row as a whole (too few columns).
int ProblemColumn(const desk::BadgeFile& list, const desk::BadgeRow& row, bool drop) {
  for (int k = 0; k < 3; ++k)
    if (list.shape().picked[k] >= static_cast<int>(row.fields.size())) return 0;
  for (int k = 0; k < 3; ++k) {
    std::string in[3], ansi[3], why;
    in[k] = list.Line(row, k);
    if (!desk::CheckBadgeLines(in, ansi, nullptr, &why, "column", drop)) return k + 1;
  }
  return 0;
}

}  // namespace

int CmdBatch(const Options& o) {
  if (o.args.size() != 1) return Usage("batch", "one CSV file is needed");
  const std::string& file = o.args[0];
  std::string why;
  // The list is read from its file as it is needed, never kept whole: once
  // to check every row, once to write them, and again for the rows to name
  // at the end.
  desk::BadgeFile list;
  desk::ListOptions lo;
  lo.header = o.header;
  lo.columns = o.columns;
  lo.delimiter = o.delimiter;
  lo.drop = o.drop;
  // Every pass reads the rows the checks saw, even when the file is edited
  // while the batch runs.
  lo.fixed = true;
  auto unreadable = [&] { return Refuse("batch", desk::UnreadableText(file, why)); };
  if (!list.Open(file, lo, &why)) return unreadable();
  // Every row is checked before the first tag is touched, and every one that
  // cannot be written is named at once, by its line in the file.
  desk::BadgeRow row;
  int n = 0, got;
  std::string bad, badJson;
  int badCount = 0;
  while ((got = list.Next(&row, &why)) == 1) {
    if (row.blank) continue;
    if (row.problem.empty()) {
      ++n;
    } else {
      ++badCount;
      bad += "  line " + std::to_string(row.line) + ": " + row.problem + "\n";
      const int column = ProblemColumn(list, row, o.drop);
      badJson += std::string(badJson.empty() ? "" : ", ") +
                 "{\"line\": " + std::to_string(row.line) +
                 ", \"column\": " + (column ? std::to_string(column) : "null") +
                 ", \"problem\": " + JsonString(row.problem) + "}";
    }
  }
  if (got < 0) return unreadable();
  if (badCount) {
    const std::string what = "corvane-cli batch: " + ShowText(file) + ": " +
                             desk::Count(badCount, "row") + " cannot be written";
    return Error(kUsage, what + (g_json ? "." : ":"), bad, ", \"rows\": [" + badJson + "]");
  }
  // No tag is written without its row in the log.
  if (!o.logFile.empty() && !LogWritable(o.logFile, &why))
    return Refuse("batch", "the log " + why + "; no tag was written");
  // Shared with badge desks and other batches: rows done or being done
  // elsewhere are passed over, and each row is claimed before its tag.
  const std::string storeUri = o.store.empty() ? desk::StoreFromEnvironment() : o.store;
  std::unique_ptr<desk::DeskStore> store;
  std::map<int, std::string> taken;   // lines done or being done elsewhere, and how
  std::map<int, std::string> cutOff;  // lines a stopped desk was writing, and its tag
  if (!storeUri.empty()) {
    if (file == "-") return Refuse("batch", "a shared store needs the list in a file");
    desk::DeskOptions d;
    d.list = file;
    d.read = lo;
    store = desk::OpenSharedStore(storeUri, d, &why);
    if (!store) return Refuse("batch", why);
    std::string holder;
    store->Take(&holder);
    std::vector<desk::Recorded> kept;
    std::vector<std::string> skipped;
    // A store not there is like a service not there: nothing is tried.
    if (!store->Recall(&kept, &skipped, &why) &&
        (!store->Lost() || !WaitForStore(*store, &why) || !store->Recall(&kept, &skipped, &why)))
      return Error(kUsage, "corvane-cli batch: " + why + ".");
    // Each row's last entry stands.
    for (const desk::Recorded& r : kept) {
      taken.erase(r.line);
      cutOff.erase(r.line);
      if (r.state == desk::RowState::kWritten)
        taken[r.line] = "done at another desk";
      else if (r.state == desk::RowState::kCheckedIn)
        taken[r.line] = "checked in at another desk";
      else if (r.state == desk::RowState::kWriting)
        taken[r.line] = "being written at " + r.reason;
      else if (r.claim)
        cutOff[r.line] = r.uid;
    }
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  CatchInterrupt();
  scard::CardMonitor monitor;

  // Rows not written, by their place in the file; the ones no tag came for
  // are the rest of the file from `rest`.
  struct Failed {
    long offset;
    int line;
    std::string why;
  };
  std::vector<Failed> failedRows;
  std::optional<Failed> rest;
  int written = 0, failed = 0, changed = 0, elsewhere = 0, beingWritten = 0, i = 0;
  std::vector<int> heldBack;  // lines written whose outcome the store could not keep yet
  std::string lastUid;
  std::map<std::string, int> writtenOn;  // each tag this batch wrote, and its line
  std::string carried;                   // a tag another desk's row was refused for: the next row's
  std::string storeDown;                 // why the store stopped keeping badges
  std::string logDown;                   // why the log stopped taking rows
  list.Rewind();
  while (list.Next(&row, &why) == 1) {
    if (row.blank) {
      Note("the row is blank and is skipped", row.line);
      continue;
    }
    ++i;
    if (!storeDown.empty() || !logDown.empty()) {
      rest =
          Failed{row.offset, row.line, "not written: " + (storeDown.empty() ? logDown : storeDown)};
      break;
    }
    if (const auto at = taken.find(row.line); at != taken.end()) {
      ++(at->second.rfind("being written", 0) == 0 ? beingWritten : elsewhere);
      if (!o.json)
        printf("Line %d (%d of %d): %s.\n", row.line, i, n, ShowText(at->second).c_str());
      continue;
    }
    // The row as checked is no longer what the list says: neither version
    // goes onto a tag. Asked before the wait and again once the tag is there.
    auto refuseChanged = [&] {
      if (!list.SourceChanged()) return false;
      ++changed;
      const std::string why =
          "not written: it changed in " + ShowText(file) + " after the batch checked it";
      // (--json names it with the rows not written, at the end.)
      if (!o.json) printf("Line %d (%d of %d): %s.\n", row.line, i, n, why.c_str());
      failedRows.push_back({row.offset, row.line, why});
      return true;
    };
    if (refuseChanged()) continue;
    const std::vector<std::string> utf8 = {list.Line(row, 0), list.Line(row, 1), list.Line(row, 2)};
    std::string ansi[3];
    std::string notes;
    BadgeLines(utf8, ansi, &why, "column", o.drop, &notes, row.line);
    // The row's pages are made when it is written: a long list stays small.
    const std::vector<std::string> pages = badge::BadgePages(ansi[0], ansi[1], ansi[2]);
    for (int tries = 0;; ++tries) {
      Progress("Line %d (%d of %d): lay a tag on %s...\n", row.line, i, n, name.c_str());
      std::string uid = carried.empty()
                            ? WaitForNewTag(m, monitor, lastUid, writtenOn, o.wait, name, &why)
                            : std::exchange(carried, "");
      if (uid.empty()) {
        // The rest of the batch stays for another run.
        rest = Failed{row.offset, row.line, why};
        break;
      }
      if (refuseChanged()) break;  // the tag stays free for the next row
      lastUid = uid;
      desk::DeskRow shared;
      if (store) {
        shared.line = row.line;
        shared.fields = row.fields;
        shared.origin = desk::RowOrigin(row.fields);
        for (int k = 0; k < 3; ++k) shared.lines[k] = utf8[k];
        shared.notes = notes;
        if (!store->Claim(name, shared, uid, &why)) {
          if (store->Elsewhere(row.line)) {
            ++elsewhere;
            if (!o.json)
              printf("Line %d (%d of %d): another desk has it (%s); the tag gets the next row.\n",
                     row.line, i, n, ShowText(why).c_str());
            carried = uid;
          } else if (store->Lost() && WaitForStore(*store, &why)) {
            // Back: the same row, onto the tag lying there.
            carried = uid;
            --tries;
            continue;
          } else {
            storeDown = why;
            rest = Failed{row.offset, row.line, "not written: " + why};
          }
          break;
        }
      }
      if (!o.json) printf("Line %d (%d of %d): tag %s\n", row.line, i, n, uid.c_str());
      FlushOutput();  // the claim is said before the first page goes
      // A tag a stopped desk was writing this row onto, laid again: read
      // first, and not written again when it holds the whole badge.
      badge::Outcome out;
      const auto cut = cutOff.find(row.line);
      const bool held = cut != cutOff.end() && cut->second == uid && !o.wipe &&
                        badge::HoldsBadge(badge::CardLink(m), pages, &out);
      if (held && !o.json)
        printf("Line %d (%d of %d): tag %s holds the badge already; it is not written again.\n",
               row.line, i, n, uid.c_str());
      if (!held) out = WriteBadge(m, pages, !o.noVerify, !o.json, "  ", o.wipe);
      const std::string outcome = badge::OutcomeWords(out);
      const bool ok = out.result == badge::Result::kWritten;
      if (ok) {
        if (!o.json)
          printf("Line %d (%d of %d): %s, %d page(s).\n", row.line, i, n, outcome.c_str(),
                 out.pageCount);
      } else {
        if (!o.json) printf("Line %d (%d of %d): %s\n", row.line, i, n, outcome.c_str());
      }
      if (o.json)
        printf(
            "{\"row\": %d, \"uid\": %s, \"result\": \"%s\", \"verified\": %s, \"pages\": %d, "
            "\"message\": %s}\n",
            row.line, JsonString(uid).c_str(), ok ? "written" : "failed",
            out.verified ? "true" : "false", out.pagesWritten, JsonString(outcome).c_str());
      if (!o.logFile.empty() &&
          !AppendLog(o.logFile, name, uid, utf8, Noted(outcome, notes), &why)) {
        // As with the store: the badges after it would go unrecorded.
        logDown = "the log " + why;
        Error(kFailed, "corvane-cli batch: " + logDown + "; no further tag is written.");
      }
      if (store) {
        shared.state = ok ? desk::RowState::kWritten : desk::RowState::kFailed;
        shared.uid = uid;
        shared.verified = out.verified;
        shared.reason = ok ? "" : badge::FailureText(out);
        // No further tag is written that the store cannot keep; one away
        // keeps the outcome back and takes it once it is back.
        if (!store->Record(name, shared, desk::DeskStore::Change::kOutcome, &why)) {
          if (store->Lost()) {
            heldBack.push_back(row.line);
            Note("the desk store went away; the badge is kept here until it is back", row.line);
          } else {
            Error(kFailed, "corvane-cli batch: " + why + ".");
            storeDown = why;
          }
        }
      }
      FlushOutput();
      if (ok) {
        ++written;
        writtenOn[uid] = row.line;
      } else if (tries < o.retry && !g_stop && logDown.empty()) {
        // --retry: the same row again, on the next tag.
        Progress("Line %d: trying again on the next tag (%d of %d).\n", row.line, tries + 1,
                 o.retry);
        continue;
      } else {
        ++failed;
        failedRows.push_back({row.offset, row.line, outcome});
      }
      break;
    }
    if (rest) break;
  }
  // Badges kept back while the store was away go into it before the end.
  if (store && !heldBack.empty() && store->Lost()) {
    why = "its server is away";
    if (!WaitForStore(*store, &why)) {
      std::string lines;
      for (int l : heldBack) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      Error(kFailed, "corvane-cli batch: the badges of line" +
                         std::string(heldBack.size() == 1 ? " " : "s ") + lines +
                         " are on their tags but not in the desk store (" + why + ").");
      storeDown = why;
    }
  }
  const int notDone = n - written - failed - changed - elsewhere - beingWritten;
  // Each row not written, read again from the file: the failed ones, then
  // the rest.
  auto eachNotWritten = [&](auto&& fn) {
    for (const Failed& f : failedRows) {
      desk::BadgeRow r;
      r.offset = f.offset;
      r.line = f.line;
      if (list.Reread(&r)) fn(r, f.why);
    }
    if (!rest || !list.Seek(rest->offset, rest->line)) return;
    desk::BadgeRow r;
    while (list.Next(&r, &why) == 1)
      if (!r.blank) fn(r, rest->why);
  };
  std::string restText;
  if (changed) restText = ", " + std::to_string(changed) + " changed in the list (not written)";
  if (notDone)
    restText = ", " + std::to_string(notDone) +
               (g_stop               ? " not written (stopped)"
                : !storeDown.empty() ? " not written (the store cannot keep them)"
                : !logDown.empty()   ? " not written (the log cannot keep them)"
                                     : " not written (no tag came)");
  if (elsewhere) restText += ", " + std::to_string(elsewhere) + " done at other desks";
  if (beingWritten)
    restText += ", " + std::to_string(beingWritten) + " being written at other desks";
  if (o.json) {
    eachNotWritten([&](const desk::BadgeRow& r, const std::string& why) {
      if (why.rfind("failed: ", 0) != 0)
        printf(
            "{\"row\": %d, \"uid\": \"\", \"result\": \"not written\", \"verified\": false, "
            "\"pages\": 0, \"message\": %s}\n",
            r.line, JsonString(why).c_str());
    });
    printf("{\"rows\": %d, \"written\": %d, \"failed\": %d, \"not_written\": %d%s}\n", n, written,
           failed, notDone + changed,
           store ? (", \"elsewhere\": " + std::to_string(elsewhere + beingWritten)).c_str() : "");
  } else {
    printf("Batch: %d of %s written, %d failed%s.\n", written, desk::Count(n, "row").c_str(),
           failed, restText.c_str());
    if (failed || notDone || changed) {
      printf("Rows not written:\n");
      eachNotWritten([&](const desk::BadgeRow& r, const std::string& why) {
        std::string fields = CsvRow(r.fields);
        fields.pop_back();  // its line end
        printf("  line %d (%s): %s\n", r.line, ShowText(fields).c_str(), ShowText(why).c_str());
      });
    }
  }
  if (!o.failedFile.empty()) {
    // Exact, header and all: the same command line reads it back as a list
    // (the reasons are in the output). A --delimiter given is kept; a
    // guessed one is ',', which the guess always finds again. With every row
    // written it holds none: rows of an earlier run left in it would be
    // written again.
    FILE* out = platform::OpenFile(o.failedFile, "wb");
    bool ok = out != nullptr;
    auto put = [&](const std::vector<std::string>& fields) {
      const std::string text = CsvRow(fields, o.delimiter ? list.delimiter() : ',');
      ok = ok && fwrite(text.data(), 1, text.size(), out) == text.size();
    };
    if (!list.header().empty()) put(list.header());
    eachNotWritten([&](const desk::BadgeRow& r, const std::string&) { put(r.fields); });
    if (out && fclose(out) != 0) ok = false;
    if (!ok)
      return Error(kFailed, "corvane-cli: " + ShowText(o.failedFile) + " could not be written.");
    if (!o.json && (failed || notDone || changed))
      printf("The rows not written are in %s.\n", ShowText(o.failedFile).c_str());
    else if (!o.json)
      printf("Every row is written: %s holds none.\n", ShowText(o.failedFile).c_str());
  }
  const bool lostBadge = store && !heldBack.empty() && store->Lost();
  // A badge whose row the log lost fails the run, as it fails a write.
  return failed || notDone || changed || lostBadge || !logDown.empty() ? kFailed : kOk;
}

}  // namespace cli
