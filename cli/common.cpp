/*
 * Gives the commands their shared parts: errors and notes, reader choice, waiting for a card,
 * badge writing, input reading and JSON strings. With g_json set, errors and notes are JSON lines
 * on standard output, otherwise plain text on standard error. ConnectReader and AwaitTag both wait
 * through AwaitCard, which ends early once a signal handler has set g_stop. SelectReader has to
 * run before ConnectReader, as it fills the reader list that the index points into.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "apdu/apdu_run.h"
#include "badge/badge.h"
#include "badge/card_link.h"
#include "base/ansi.h"
#include "base/platform_file.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "desk/badge_list.h"
#include "scard/card_monitor.h"
#include "scard/reader_choice.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace cli {

std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
bool g_json = false;

// Ends a text with a full stop unless it already closes with one of the four marks: "no tag"
// becomes "no tag.", while "Readers:" and an empty text stay as they are.
std::string Sentence(std::string text) {
  if (!text.empty() && !strchr(".!?:", text.back())) text += '.';
  return text;
}

namespace {
int g_outputErrno = 0;  // the first failed write's, as a flush met it
}  // namespace

bool FlushOutput() {
  errno = 0;
  // Only the first failure is kept, as later calls may overwrite errno. When the library sets no
  // errno, -1 stands in, so a failure is never stored as 0.
  if (fflush(stdout) != 0 && g_outputErrno == 0) g_outputErrno = errno ? errno : -1;
  return !ferror(stdout);
}

// Returns 0 when the output went out, else the errno of the first failed flush, or -1 when none is
// known. The stream's error flag stays set, so a failure met earlier is still reported here.
int OutputFailure() {
  if (FlushOutput()) return 0;
  return g_outputErrno ? g_outputErrno : -1;
}

int Error(int status, const std::string& message) { return Error(status, message, "", ""); }

// Hands `status` back so a caller can report and return in one statement. `extra` is used only in
// JSON and must bring its own leading comma, as it is put right after the status; `detail` is used
// only in the plain form and must bring its own line end.
int Error(int status, const std::string& message, const std::string& detail,
          const std::string& extra) {
  if (g_json) {
    printf("{\"error\": %s, \"status\": %d%s}\n", JsonString(Sentence(message)).c_str(), status,
           extra.c_str());
    FlushOutput();
  } else {
    fprintf(stderr, "%s\n%s", ShowText(Sentence(message), true).c_str(),
            ShowText(detail, true).c_str());
  }
  return status;
}

// A `line` of 0 or less means the note belongs to no line, and the number is left out.
void Note(const std::string& text, int line) {
  if (g_json) {
    printf("{\"note\": %s%s}\n", JsonString(Sentence(text)).c_str(),
           line > 0 ? (", \"line\": " + std::to_string(line)).c_str() : "");
    FlushOutput();
  } else {
    const std::string where = line > 0 ? "line " + std::to_string(line) + ": " : "";
    fprintf(stderr, "corvane-cli: note: %s%s\n", where.c_str(), ShowText(Sentence(text)).c_str());
  }
}

bool g_verbose = false;
bool g_quiet = false;

void Progress(const char* fmt, ...) {
  if (g_quiet) return;
  va_list ap;
  va_start(ap, fmt);
  // 512 bytes hold a text of up to 511 characters and its end mark. For a text of 600, vsnprintf
  // returns 600, the buffer grows to 601 and the text is formatted again. That needs the copied
  // argument list, since the first pass has used up `ap`.
  std::vector<char> text(512);
  va_list again;
  va_copy(again, ap);
  const int n = vsnprintf(text.data(), text.size(), fmt, ap);
  if (n >= static_cast<int>(text.size())) {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), fmt, again);
  }
  va_end(again);
  va_end(ap);
  // Reader names come from the service: shown, as any outside text.
  if (n > 0) fputs(ShowText(text.data(), true).c_str(), stderr);
}

namespace {
void OnInterrupt(int) { g_stop = 1; }
}  // namespace

// With `false`, only Ctrl-C is caught; a request to terminate or a closed pipe keeps its usual
// effect.
void CatchInterrupt() { console::CatchSignals(OnInterrupt, false); }

void Quiet(CSCardmgr& m) { m.m_bTraceStates = m.m_bTraceCalls = g_verbose; }

namespace {
// The readers there are, for an error that must let the user pick again.
void ListReadersTo(FILE* out, CSCardmgr& m) {
  fprintf(out, "Readers:\n");
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i)
    fprintf(out, "  %d\t%s\n", i, ShowText(m.m_arrReaders[i].szName).c_str());
}
}  // namespace

// Sets `*index` and returns kOk only when exactly the wanted reader could be settled on; otherwise
// the error is already reported, its status is returned and `*index` is left alone. Callers
// therefore just pass a nonzero result on.
int SelectReader(CSCardmgr& m, const std::string& wanted, int* index) {
  Quiet(m);
  // Without the service or a reader, the words name the next step.
  if (!m.ListReaders()) {
    if (scard::ServiceGone(m.m_lResult))
      return Error(kUsage, "corvane-cli: " + scard::NoServiceText(false));
    if (m.m_lResult == static_cast<int32_t>(SCARD_E_NO_READERS_AVAILABLE))
      return Error(kUsage, "corvane-cli: " + scard::NoReaderText(false));
    char code[16];
    snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(m.m_lResult));
    return Error(kUsage, std::string("corvane-cli: the PC/SC service did not list its readers (") +
                             code + ": " + ResultText(m.m_lResult) + ").");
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
  // The list is plain text, so it is left out when the output is JSON.
  if (!g_json) ListReadersTo(stderr, m);
  return Error(kUsage, "corvane-cli: " + scard::ReaderChoiceText(choice.pick, ShowText(wanted), n));
}

int ConnectReader(CSCardmgr& m, int index, double seconds) {
  const std::string reader = m.m_arrReaders[index].szName;
  // No card: say so at once, as a connect would.
  if (!scard::Look(m.context(), reader).CardPresent()) {
    // The connect is tried even though no card was seen: a card laid since the look is taken, and
    // otherwise its result code tells an empty reader from another failure.
    if (m.Connect(index)) return kOk;
    if (m.m_lResult == static_cast<int32_t>(SCARD_E_NO_SMARTCARD) ||
        m.m_lResult == static_cast<int32_t>(SCARD_W_REMOVED_CARD))
      return Error(kFailed, "There is no card on " + ShowText(reader) + ": nothing was sent.");
    char code[16];
    snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(m.m_lResult));
    return Error(kFailed, "The card on " + ShowText(reader) + " could not be connected (" + code +
                              ": " + ResultText(m.m_lResult) + "): nothing was sent.");
  }
  // A card held by another program is waited for, within the limit.
  scard::CardMonitor monitor;
  // The wait fills this in, and NoTagText uses it to word the error.
  int32_t failure = 0;
  if (AwaitCard(m, monitor, reader, seconds < 0 ? 30 : seconds, false, &failure) ==
      scard::CardWait::kReady)
    return kOk;
  return Error(kFailed,
               scard::NoTagText(reader, seconds < 0 ? 30 : seconds, failure, "nothing was sent"));
}

bool BadgeLines(const std::vector<std::string>& utf8, std::string lines[3], std::string* why,
                const std::string& label, bool drop, std::string* notesOut, int line) {
  // `utf8` must hold at least three entries; the callers check that, not this function.
  const std::string in[3] = {utf8[0], utf8[1], utf8[2]};
  std::string notes;
  if (!desk::CheckBadgeLines(in, lines, &notes, why, label, drop)) return false;
  if (!notes.empty()) Note(notes, line);
  // Reached only when the lines pass, so on a refusal `*notesOut` keeps its old value and `*why`
  // carries the reason.
  if (notesOut) *notesOut = notes;
  return true;
}

badge::Outcome WriteBadge(CSCardmgr& m, const std::vector<std::string>& pages, bool verify,
                          bool show, const std::string& indent, bool wipe) {
  show = show && !g_quiet;
  badge::BadgeWriter writer(pages, {.verify = verify, .check = true, .wipe = wipe});
  badge::Link link = badge::CardLink(m);
  // Each page command is shown with the tag's answer.
  link.writePage = [&](const badge::Apdu& apdu) {
    badge::Reply r = badge::Send(m.card(), apdu);
    if (r.answered && show)
      printf("%s%s %04X\n", indent.c_str(), scard::Hex(apdu).c_str(), r.statusWord);
    return r;
  };
  // `o` may refer to something inside `writer`; returning by value copies it before `writer` goes.
  const badge::Outcome& o = writer.Run(link);
  if (o.verified && show) printf("%sverified %d page(s)\n", indent.c_str(), o.pageCount);
  return o;
}

std::string WrittenText(const badge::Outcome& out) {
  char buf[160];
  snprintf(buf, sizeof buf, "Badge %s: %d page(s) from page %d", badge::WrittenWords(out.verified),
           out.pageCount, badge::kStartPage);
  std::string text = buf;
  if (out.pagesWiped > 0) {
    // The cleared pages follow straight after the badge: with 3 pages written and 2 wiped they are
    // start page + 3 to start page + 4.
    snprintf(buf, sizeof buf, "; pages %d to %d cleared", badge::kStartPage + out.pageCount,
             badge::kStartPage + out.pageCount + out.pagesWiped - 1);
    text += buf;
  }
  return text + ".";
}

std::string ReadUid(CSCardmgr& m) {
  std::string uid;
  apdu::ReadUid(m, &uid);
  return uid;
}

// Appends to `*data`, so what it already holds counts towards `limit`; a negative limit means
// none. Reading stops at the first chunk that passes the limit, so endless input cannot fill the
// memory. On false, `*why` is set and `*data` may hold part of the input.
bool ReadInput(const std::string& arg, long long limit, const char* what, std::string* data,
               std::string* why) {
  FILE* f = arg == "-" ? stdin : platform::OpenFile(arg, "rb");
  if (!f) {
    *why = "cannot read " + ShowText(arg) + " (" + strerror(errno) + ")";
    return false;
  }
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    data->append(chunk, n);
    if (limit >= 0 && static_cast<long long>(data->size()) > limit) break;
  }
  // Asked before the fclose, after which the stream must not be used. Standard input was not
  // opened here and stays open.
  bool failed = ferror(f) != 0;
  if (f != stdin) fclose(f);
  if (limit >= 0 && static_cast<long long>(data->size()) > limit) {
    *why = (arg == "-" ? std::string(what) + " on standard input" : ShowText(arg)) +
           " is larger than " + std::to_string(limit >> 20) + " MiB";
    return false;
  }
  if (failed) *why = "cannot read " + (arg == "-" ? std::string("standard input") : ShowText(arg));
  return !failed;
}

bool LogWritable(const std::string& file, std::string* why) {
  // Nothing is appended: a log made here is empty, as the log is before its
  // first row. It stays, as another run may already append to it.
  return desk::AppendWhole(file, "", why);
}

// Returns the text with its quotes, ready to stand as a JSON value. A byte that is not valid
// UTF-8, say 0xFF, is written with a doubled backslash, so a parser yields the four visible
// characters \xFF and the output stays valid JSON.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char esc[16];
  for (char32_t c : base::DecodeUtf8Loose(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (base::IsRawByte(c)) {
      snprintf(esc, sizeof esc, "\\\\x%02X", static_cast<unsigned>(c - base::kRawByte));
      out += esc;
    } else if (base::IsHiddenControl(c)) {
      snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += base::UnicodeToUtf8(std::u32string(1, c));
    }
  }
  return out + "\"";
}

// A negative `seconds` sets no deadline, so the wait lasts until a card is ready or something else
// ends it. Callers wanting a default put it in themselves, as ConnectReader does with 30.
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
    std::string text = ShowText(scard::WaitNoteText(n, reader));
    if (n == scard::WaitNote::kServiceGone || n == scard::WaitNote::kNoReader)
      fprintf(stderr, "%s\n", text.c_str());
    else
      Progress("%s\n", text.c_str());
  };
  // The card lying there now is passed along as already seen; with `fresh` there is no such look
  // and `seen` stays unset.
  if (!fresh) {
    req.seen = scard::Look(m.context(), reader);
    if (!req.seen->CardPresent()) Progress("Waiting for a tag on %s...\n", reader.c_str());
  }
  return scard::WaitForCard(monitor, m, req, failure);
}

std::string Noted(const std::string& outcome, const std::string& notes) {
  return notes.empty() ? outcome : outcome + " (" + notes + ")";
}

// `nothing` is the closing clause of the message, such as "nothing was written", which gives
// "Stopped: nothing was written." after Ctrl-C. `*why` is set only on false.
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

// Fractions of a millisecond are cut off: 1.5 gives 1500 and 0.0004 gives 0. Any negative value
// becomes -1.
long LimitMs(double seconds) { return seconds < 0 ? -1 : static_cast<long>(seconds * 1000); }

}  // namespace cli
