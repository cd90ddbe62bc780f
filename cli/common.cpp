#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "apdu/apdu_run.h"
#include "badge/badge.h"
#include "badge/card_link.h"
#include "base/ansi.h"
#include "cli/cli.h"
#include "desk/badge_list.h"
#include "scard/card_monitor.h"
#include "scard/reader_choice.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace cli {

volatile sig_atomic_t g_stop = 0;
bool g_json = false;

int Error(int status, const std::string& message) {
  if (g_json) {
    printf("{\"error\": %s, \"status\": %d}\n", JsonString(message).c_str(), status);
    fflush(stdout);
  } else {
    fprintf(stderr, "%s\n", message.c_str());
  }
  return status;
}
bool g_verbose = false;
bool g_quiet = false;

void Progress(const char* fmt, ...) {
  if (g_quiet) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

namespace {
void OnInterrupt(int) { g_stop = 1; }
}  // namespace

void CatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
}

void Quiet(CSCardmgr& m) { m.m_bTraceStates = m.m_bTraceCalls = g_verbose; }

namespace {
// The readers there are, for an error that must let the user pick again.
void ListReadersTo(FILE* out, CSCardmgr& m) {
  fprintf(out, "Readers:\n");
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i)
    fprintf(out, "  %d\t%s\n", i, m.m_arrReaders[i].szName);
}
}  // namespace

int SelectReader(CSCardmgr& m, const std::string& wanted, int* index) {
  Quiet(m);
  // Without the service or a reader, the words name the next step.
  if (!m.ListReaders()) {
    const std::string next =
        scard::ServiceGone(m.m_lResult) ? scard::NoServiceText(false) : scard::NoReaderText(false);
    return Error(kUsage, std::string("corvane-cli: no reader: ") + m.m_szError + " (" +
                             ResultText(m.m_lResult) + ") " + next);
  }
  int n = m.m_arrReaders.GetSize();
  if (n == 0) return Error(kUsage, "corvane-cli: " + scard::NoReaderText(false));
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(m.m_arrReaders[i].szName);
  const scard::ReaderChoice choice = scard::ChooseReader(names, wanted);
  if (choice.pick == scard::ReaderPick::kFound) {
    *index = choice.index;
    return kOk;
  }
  if (!g_json) ListReadersTo(stderr, m);
  return Error(kUsage, "corvane-cli: " + scard::ReaderChoiceText(choice.pick, ShowText(wanted), n));
}

int ConnectReader(CSCardmgr& m, int index, double seconds) {
  const std::string reader = m.m_arrReaders[index].szName;
  // No card: say so at once, as a connect would.
  if (!scard::Look(m.m_hContext, reader).CardPresent()) {
    if (m.Connect(index)) return kOk;
    return Error(kFailed, std::string(m.m_szError) + "): " + ResultText(m.m_lResult));
  }
  // A card held by another program is waited for, within the limit.
  scard::CardMonitor monitor;
  int32_t failure = 0;
  if (AwaitCard(m, monitor, reader, seconds < 0 ? 30 : seconds, false, &failure) ==
      scard::CardWait::kReady)
    return kOk;
  fprintf(
      stderr, "%s\n",
      scard::NoTagText(reader, seconds < 0 ? 30 : seconds, failure, "nothing was sent").c_str());
  return kFailed;
}

bool BadgeLines(const std::vector<std::string>& utf8, std::string lines[3], std::string* why,
                const std::string& label, bool drop, std::string* notesOut) {
  const std::string in[3] = {utf8[0], utf8[1], utf8[2]};
  std::string notes;
  if (!desk::CheckBadgeLines(in, lines, &notes, why, label, drop)) return false;
  if (!notes.empty()) fprintf(stderr, "corvane-cli: note: %s\n", notes.c_str());
  if (notesOut) *notesOut = notes;
  return true;
}

badge::Outcome WriteBadge(CSCardmgr& m, const std::vector<std::string>& pages, bool verify,
                          bool show, const std::string& indent, bool wipe) {
  show = show && !g_quiet;
  badge::BadgeWriter writer(pages, {.verify = verify, .check = true, .wipe = wipe});
  badge::Link link = badge::CardLink(m);
  // Each page command is shown with the tag's answer.
  link.writePage = [&](const std::string& apdu) {
    ApduSend s = SendApdu(m, apdu.c_str());
    if (s.sent && show) printf("%s%s %04X\n", indent.c_str(), apdu.c_str(), s.statusWord);
    return badge::ReplyOf(s);
  };
  const badge::Outcome& o = writer.Run(link);
  if (o.verified && show) printf("%sverified %d page(s)\n", indent.c_str(), o.pageCount);
  return o;
}

std::string WrittenText(const badge::Outcome& out) {
  char buf[160];
  snprintf(buf, sizeof buf, "%s: %d page(s) from page %d",
           out.verified ? "Badge written and verified" : "Badge written", out.pageCount,
           badge::kStartPage);
  std::string text = buf;
  if (out.pagesWiped > 0) {
    snprintf(buf, sizeof buf, "; pages %d to %d cleared", badge::kStartPage + out.pageCount,
             badge::kStartPage + out.pageCount + out.pagesWiped - 1);
    text += buf;
  }
  return text + ".";
}

std::string ReadUid(CSCardmgr& m) {
  std::string uid;
  ::ReadUid(m, &uid);
  return uid;
}

bool ReadInput(const std::string& arg, long long limit, const char* what, std::string* data,
               std::string* why) {
  FILE* f = arg == "-" ? stdin : fopen(arg.c_str(), "rb");
  if (!f) {
    *why = "cannot read " + arg;
    return false;
  }
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    data->append(chunk, n);
    if (limit >= 0 && static_cast<long long>(data->size()) > limit) break;
  }
  bool failed = ferror(f) != 0;
  if (f != stdin) fclose(f);
  if (limit >= 0 && static_cast<long long>(data->size()) > limit) {
    *why = (arg == "-" ? std::string(what) + " on standard input" : arg) + " is larger than " +
           std::to_string(limit >> 20) + " MiB";
    return false;
  }
  if (failed) *why = "cannot read " + arg;
  return !failed;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

scard::CardWait AwaitCard(CSCardmgr& m, scard::CardMonitor& monitor, const std::string& reader,
                          double seconds, bool fresh, int32_t* failure) {
  scard::CardWaitRequest req;
  req.reader = reader;
  if (seconds >= 0)
    req.deadline = scard::Clock::now() + std::chrono::milliseconds(LimitMs(seconds));
  req.stop = [] { return g_stop != 0; };
  req.fresh = fresh;
  req.note = [&reader](scard::WaitNote n) {
    // A stopped service is said even with -q: the wait may last.
    std::string text = scard::WaitNoteText(n, reader);
    if (n == scard::WaitNote::kServiceGone || n == scard::WaitNote::kNoReader)
      fprintf(stderr, "%s\n", text.c_str());
    else
      Progress("%s\n", text.c_str());
  };
  if (!fresh && !scard::Look(m.m_hContext, reader).CardPresent())
    Progress("Waiting for a tag on %s...\n", reader.c_str());
  return scard::WaitForCard(monitor, m, req, failure);
}

std::string Noted(const std::string& outcome, const std::string& notes) {
  return notes.empty() ? outcome : outcome + " (" + notes + ")";
}

bool AwaitTag(CSCardmgr& m, const std::string& reader, double seconds, const char* nothing,
              std::string* why) {
  scard::CardMonitor monitor;
  int32_t failure = 0;
  scard::CardWait w = AwaitCard(m, monitor, reader, seconds, false, &failure);
  if (w == scard::CardWait::kReady) return true;
  *why = w == scard::CardWait::kStopped ? std::string("Stopped: ") + nothing + "."
                                        : scard::NoTagText(reader, seconds, failure, nothing);
  return false;
}

long LimitMs(double seconds) { return seconds < 0 ? -1 : static_cast<long>(seconds * 1000); }

}  // namespace cli
