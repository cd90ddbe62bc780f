// corvane-cli: the dialog's commands from a shell, for scripts and batches of
// badges. It uses the same card manager, parser, code table, page commands,
// ATR parser and runner texts as the dialog.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apdu/apdu_processer.h"
#include "apdu/apdu_run.h"
#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "cli/csv.h"
#include "res/version.h"
#include "scard/atr.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"
#include "ui/ansi.h"
#include "ui/message_box.h"

namespace {

// Runs one card command per process and turns the outcome into the exit status. main picks a row
// of its command table, lets ParseOptions fill an Options under that row's option letters, and
// calls the row's function. Commands that need a card check their input first, then choose a
// reader through SelectReader, and connect or wait for a tag on the same CSCardmgr, since that
// object holds the reader list and the connection. write and batch share BadgeLines, PageCommands
// and WritePages. A step that fails hands its status straight back, so zero means go on.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

// Set in the signal handler and polled by CmdBatch and WaitForCard. volatile sig_atomic_t is the
// kind of object a handler may write, so the handler does nothing but set it and leaves the
// printing and the cleanup to the normal flow.
volatile sig_atomic_t g_stop = 0;
void OnInterrupt(int) { g_stop = 1; }

const char kToolHelp[] =
    "usage: corvane-cli COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "       corvane-cli --version\n"
    "\n"
    "Commands:\n"
    "  readers                 list the readers, one per line: index, tab, name\n"
    "  write LINE1 LINE2 LINE3 write one badge onto the tag on a reader\n"
    "  batch FILE.csv          write one badge per CSV row, one tag after another\n"
    "  apdu TEXT|FILE          send an APDU, a ';' list or an APDU script\n"
    "  reset                   power the card down and up; show its ATR and protocol\n"
    "  atr HEX                 parse an ATR offline and print it as JSON\n"
    "\n"
    "Common option: -r READER, an index or a unique part of a reader's name\n"
    "(case does not matter); the first reader when not given.\n"
    "'corvane-cli COMMAND --help' tells more. Exit status: 0 done, 1 the card or\n"
    "tag refused or failed, 2 usage error or no reader or no PC/SC service.\n";

struct Help {
  const char* name;
  const char* text;
} const kHelp[] = {
    {"readers", "usage: corvane-cli readers\n"},
    {"write",
     "usage: corvane-cli write [-r READER] [--wait SECONDS] [--verify] [--dry-run]\n"
     "                         LINE1 LINE2 LINE3\n"
     "Writes the three lines (at most 17, 22 and 22 characters) as the dialog's\n"
     "Write does. Waits up to SECONDS (default 30) for a tag, prints each page\n"
     "command with the tag's status word, stops at the first page not taken.\n"
     "--verify reads the pages back; --dry-run only prints the page commands.\n"},
    {"batch",
     "usage: corvane-cli batch [-r READER] [--wait SECONDS] [--verify] [--header] FILE.csv\n"
     "One badge per row of three columns (UTF-8, RFC 4180 quoting). After each\n"
     "badge, lift the tag and lay the next one: a tag is never written twice in a\n"
     "row. --header skips the first row; --wait limits each wait for a tag\n"
     "(default: no limit). Ctrl-C stops between tags.\n"},
    {"apdu",
     "usage: corvane-cli apdu [-r READER] [--step] TEXT|FILE\n"
     "One APDU prints the response and status word; two or more print the\n"
     "trace the debug console shows. --step waits for Enter after each APDU.\n"},
    {"reset", "usage: corvane-cli reset [-r READER]\n"},
    {"atr", "usage: corvane-cli atr HEX\n"},
};

// A command without an entry in kHelp gets the general help, so the result is never null and can
// go straight to a print call.
const char* HelpFor(const std::string& cmd) {
  for (const Help& h : kHelp)
    if (cmd == h.name) return h.text;
  return kToolHelp;
}

// Prints to standard error and returns kUsage, so a command can refuse its input with a single
// return statement.
int Usage(const std::string& cmd, const std::string& why) {
  fprintf(stderr, "corvane-cli %s: %s\n%s", cmd.c_str(), why.c_str(), HelpFor(cmd));
  return kUsage;
}

// One set of fields serves all commands. ParseOptions refuses an option the command does not
// allow, so that field keeps its default and the command need not look at it.
struct Options {
  std::string reader;
  // Negative is free to mean "not given" because ParseOptions refuses negative numbers. CmdWrite
  // turns it into 30 seconds; CmdBatch passes it on, and WaitForCard takes it as no limit.
  double wait = -1;  // seconds; < 0: the command's default
  bool verify = false, dryRun = false, header = false, step = false, help = false;
  std::vector<std::string> args;
};

// Parses the options a command allows; returns an error text or "".
std::string ParseOptions(int argc, char** argv, const std::string& allowed, Options* o) {
  // Starts at 2 because argv[1] is the command's name, which main has already read.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Each letter in allowed stands for one option. An option whose letter is missing fails its
    // own test and falls through to the "unknown option" branch, so readers with "" refuses -r.
    auto need = [&](const char* flag) { return allowed.find(flag) != std::string::npos; };
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--") {
      // Everything after "--" is taken as it stands, which lets a badge line start with a dash.
      for (++i; i < argc; ++i) o->args.push_back(argv[i]);
    } else if ((a == "-r" || a == "--reader") && need("r")) {
      // The next word is taken as the value even if it starts with a dash; only the end of the
      // arguments counts as missing.
      if (++i >= argc) return "-r needs a reader";
      o->reader = argv[i];
    } else if (a == "--wait" && need("w")) {
      if (++i >= argc) return "--wait needs seconds";
      char* end = nullptr;
      o->wait = strtod(argv[i], &end);
      // strtod leaves end at the first character it could not use, so "5s" is refused for its "s".
      // An empty argument also leaves *end at zero and needs the test of its own.
      if (!*argv[i] || *end || o->wait < 0)
        return std::string("not a number of seconds: ") + argv[i];
    } else if (a == "--verify" && need("v")) {
      o->verify = true;
    } else if (a == "--dry-run" && need("d")) {
      o->dryRun = true;
    } else if (a == "--header" && need("H")) {
      o->header = true;
    } else if (a == "--step" && need("s")) {
      // A lone "-" has size 1 and so is not an option; it goes to the arguments.
      o->step = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      o->args.push_back(a);
    }
  }
  return "";
}

std::string Lower(std::string s) {
  // tolower takes only unsigned char values or EOF. Without the inner cast, bytes of UTF-8 text
  // above 127 could reach it as negative numbers where char is signed.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lists the readers and picks one by index or by a unique part of its name.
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
  // Must come before the digit test: an empty text holds no non-digit either, and std::stoi would
  // throw on it.
  if (wanted.empty()) {
    *index = 0;
    return kOk;
  }
  // Fewer than six digits are an index counted from 0, and at most 99999, so std::stoi cannot
  // overflow. A longer run of digits is looked up as part of a name instead.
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
    // A whole name wins over parts of names. With readers "Desk" and "Desk 2", "desk" picks the
    // first although both hold it, while "des" matches two and is refused.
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

// UTF-8 arguments to the badge's lines, refusing what does not fit.
bool BadgeLines(const std::vector<std::string>& utf8, std::string lines[3], std::string* why) {
  // Reads utf8[0] to utf8[2] without a check; both callers make sure of exactly three entries
  // first.
  for (int i = 0; i < 3; ++i) {
    std::u32string dropped;
    if (!ui::Utf8ToAnsi(utf8[i], &lines[i], &dropped)) {
      *why = "line " + std::to_string(i + 1) + " is not UTF-8 text";
      return false;
    }
    // The limit applies to the converted text, not to the UTF-8 bytes, so a letter that takes two
    // bytes in UTF-8 and one after conversion counts once.
    if (static_cast<int>(lines[i].size()) > kLineLimits[i]) {
      *why = "line " + std::to_string(i + 1) + " has " + std::to_string(lines[i].size()) +
             " characters; at most " + std::to_string(kLineLimits[i]) + " fit";
      return false;
    }
    // Joins the characters lost in the conversion with those the badge's code table lacks. They
    // cause a note only; the line is still accepted.
    std::string uncoded = ui::UnicodeToUtf8(dropped + CharsWithoutCode(lines[i]));
    if (!uncoded.empty())
      fprintf(stderr, "corvane-cli: note: line %d: \"%s\" has no badge code and is left out.\n",
              i + 1, uncoded.c_str());
  }
  return true;
}

// Waits until the reader's card is ready; false after `seconds` (< 0: no
// limit) or on Ctrl-C.
bool WaitForCard(CSCardmgr& m, int index, double seconds) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The card is asked before the stop flag and the clock, so a limit of 0 still makes one try
    // and a tag already lying there is found at once.
    if (m.GetCardState(index) == 6) return true;
    if (g_stop) return false;
    // The steady clock does not jump when the system time is set, so the limit measures real
    // waiting. With a sleep of 100 ms between polls, the wait can run somewhat past it.
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds >= 0 && waited >= seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Sends the page commands (and reads them back); prints each with its status
// word. Returns an empty text or the words for what went wrong.
std::string WritePages(CSCardmgr& m, const std::vector<std::string>& pages, bool verify,
                       const std::string& indent) {
  // Command k belongs to page 4 + k, so the order of the list decides where the data lands. A
  // return at the first refusal leaves the pages before it written.
  for (size_t k = 0; k < pages.size(); ++k) {
    int page = 4 + static_cast<int>(k);
    ApduSend s = SendApdu(m, pages[k].c_str());
    if (s.sent) printf("%s%s %04X\n", indent.c_str(), pages[k].c_str(), s.statusWord);
    if (!s.sent || s.statusWord != 0x9000)
      return PageNotWrittenText(page, s.sent, s.statusWord, s.text);
  }
  if (verify) {
    // Reading back starts only after every page was taken. It compares what the tag holds with
    // what was sent, which a good status word alone does not show.
    for (size_t k = 0; k < pages.size(); ++k) {
      int page = 4 + static_cast<int>(k);
      char read[16];
      // Page 4 gives FFB0000404 and page 16 gives FFB0001004: ten characters and the terminator,
      // well within the buffer.
      snprintf(read, sizeof read, "FFB000%02X04", page);
      ApduSend s = SendApdu(m, read);
      // Skips the ten hex digits of the five-byte command header and keeps the data. It is put in
      // upper case because the comparison with the response is one of text, where "a" and "A"
      // would differ.
      std::string want = pages[k].substr(10);
      for (char& c : want) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (!s.sent || s.statusWord != 0x9000)
        return "Page " + std::to_string(page) + " could not be read back: " +
               (s.sent ? "the tag answered " + s.text : FailureWords(s.text));
      if (s.response != want)
        return "Page " + std::to_string(page) + " reads back " + s.response + ", not " + want + ".";
    }
    printf("%sverified %zu page(s)\n", indent.c_str(), pages.size());
  }
  return "";
}

// FFCA000000 is the PC/SC command for a contactless card's UID. Any failure gives an empty text,
// which CmdBatch takes as no usable tag yet and tries again.
std::string ReadUid(CSCardmgr& m) {
  ApduSend s = SendApdu(m, "FFCA000000");
  return s.sent && s.statusWord == 0x9000 ? s.response : "";
}

int CmdReaders(const Options&) {
  CSCardmgr m;
  int index = 0;
  // Called for the list it loads into m and for its errors when there is no reader; the index it
  // picks is not used.
  if (int r = SelectReader(m, "", &index)) return r;
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i)
    printf("%d\t%s\n", i, m.m_arrReaders[i].szName);
  return kOk;
}

int CmdWrite(const Options& o) {
  if (o.args.size() != 3)
    return Usage("write", "three lines are needed (use \"\" for an empty one)");
  std::string lines[3], why;
  if (!BadgeLines(o.args, lines, &why)) return Usage("write", why);
  auto pages = PageCommands(EncodeBadgeText(ComposeBadgeText(lines[0], lines[1], lines[2])));
  // Stands before the card manager is created, so a dry run needs no reader. The text has been
  // checked by then, so it still reports lines that do not fit.
  if (o.dryRun) {
    for (const auto& p : pages) printf("%s\n", p.c_str());
    return kOk;
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;
  double limit = o.wait < 0 ? 30 : o.wait;
  // This first try only decides whether to print the prompt. WaitForCard below has the say on
  // whether a card is ready.
  if (!m.Connect(index)) fprintf(stderr, "Waiting for a tag on %s...\n", name.c_str());
  if (!WaitForCard(m, index, limit)) {
    fprintf(stderr, "No tag came on %s within %g seconds: nothing was written.\n", name.c_str(),
            limit);
    return kFailed;
  }
  std::string failed = WritePages(m, pages, o.verify, "");
  if (!failed.empty()) {
    fprintf(stderr, "%s\n", failed.c_str());
    return kFailed;
  }
  printf("Badge written: %zu page(s) from page 4.\n", pages.size());
  return kOk;
}

int CmdBatch(const Options& o) {
  if (o.args.size() != 1) return Usage("batch", "one CSV file is needed");
  std::ifstream in(o.args[0], std::ios::binary);
  if (!in) return Usage("batch", "cannot read " + o.args[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string why;
  if (!ParseCsv(ss.str(), &rows, &why)) return Usage("batch", o.args[0] + ": " + why);
  // The empty test matters, as erasing begin() of an empty vector is undefined.
  if (o.header && !rows.empty()) rows.erase(rows.begin());
  // Every row is checked before the first tag is touched.
  std::vector<std::vector<std::string>> pages;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Counts rows as they stand in the file: with --header the first data row is reported as row
    // 2. The progress lines further down count data rows only, so there the same row is "Row 1".
    int line = static_cast<int>(i) + (o.header ? 2 : 1);
    if (rows[i].size() != 3)
      return Usage("batch", "row " + std::to_string(line) + " has " +
                                std::to_string(rows[i].size()) + " columns, not 3");
    std::string lines[3];
    if (!BadgeLines(rows[i], lines, &why))
      return Usage("batch", "row " + std::to_string(line) + ": " + why);
    pages.push_back(PageCommands(EncodeBadgeText(ComposeBadgeText(lines[0], lines[1], lines[2]))));
  }
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  std::string name = m.m_arrReaders[index].szName;

  struct sigaction sa {};
  // Installed only now, so during the checks above Ctrl-C keeps its default effect. From here on
  // it just sets g_stop, which WritePages does not look at: a badge already begun is carried
  // through.
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);

  int written = 0, failed = 0, n = static_cast<int>(rows.size());
  std::string lastUid;
  bool stopped = false;
  for (int i = 0; i < n && !stopped; ++i) {
    fprintf(stderr, "Row %d of %d: lay a tag on %s...\n", i + 1, n, name.c_str());
    std::string uid;
    // The tag just written must leave before the next one counts.
    for (;;) {
      // The flag is tested here as well as in WaitForCard, because with a card lying on the reader
      // WaitForCard returns true before it looks at the flag.
      if (g_stop || !WaitForCard(m, index, o.wait)) {
        stopped = true;
        break;
      }
      uid = ReadUid(m);
      // An empty UID means the tag could not be read, an equal one that the last tag is still
      // there or was laid again. Both go round the loop.
      if (!uid.empty() && uid != lastUid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (stopped) break;
    // Stored before the write, so a tag whose write fails must be changed too. The failed row is
    // not repeated; the next tag gets the next row.
    lastUid = uid;
    printf("Row %d of %d: tag %s\n", i + 1, n, uid.c_str());
    std::string err = WritePages(m, pages[i], o.verify, "  ");
    if (err.empty()) {
      ++written;
      printf("Row %d of %d: written, %zu page(s).\n", i + 1, n, pages[i].size());
    } else {
      ++failed;
      printf("Row %d of %d: failed: %s\n", i + 1, n, err.c_str());
    }
    // Standard output to a pipe or file is buffered in blocks; the flush lets a reader of it see
    // each row as it is finished.
    fflush(stdout);
  }
  // Rows never reached. Of 5 rows with 3 written and 1 failed before a stop, 1 remains, and the
  // exit status is kFailed. An empty file gives 0 of 0 and kOk.
  int notDone = n - written - failed;
  std::string rest;
  if (notDone)
    rest = ", " + std::to_string(notDone) +
           (g_stop ? " not written (stopped)" : " not written (no tag came)");
  printf("Batch: %d of %d row(s) written, %d failed%s.\n", written, n, failed, rest.c_str());
  return failed || notDone ? kFailed : kOk;
}

// The batch trace to standard output; with --step, Enter continues.
class StdoutTrace : public ApduTrace {
 public:
  explicit StdoutTrace(bool step) : m_step(step) {}
  void Print(const std::string& text) override {
    fputs(text.c_str(), stdout);
    fflush(stdout);
  }
  bool WaitForKey() override {
    // Without a terminal to answer (end of input) the steps just run on.
    if (!m_step) return true;
    int c;
    // Reads through the end of the line, so extra characters typed before Enter do not count as
    // further steps. c is an int because EOF lies outside the range of characters.
    while ((c = getchar()) != EOF && c != '\n') {
    }
    return true;
  }

 private:
  bool m_step;
};

// Connects for commands that need the card at once; says why it can't.
int ConnectReader(CSCardmgr& m, int index) {
  if (m.Connect(index)) return kOk;
  fprintf(stderr, "%s): %s\n", m.m_szError, ResultText(m.m_lResult));
  return kFailed;
}

// Looks at the high byte only: 0x6110 gives 0x61, which in ISO 7816 means more response data is
// waiting, and passes; 0x6A82 gives 0x6A and does not. WritePages is stricter and wants exactly
// 0x9000.
bool Accepted(int sw) { return (sw >> 8) == 0x90 || (sw >> 8) == 0x61; }

int CmdApdu(const Options& o) {
  if (o.args.size() != 1) return Usage("apdu", "one APDU text or script file is needed");
  CApduProcesser parser;
  // Parsing comes before any reader is touched, so a mistake in the text is a usage error even
  // with no reader attached.
  std::string refused = ParseApduText(o.args[0], parser);
  if (!refused.empty()) return Usage("apdu", refused);
  if (parser.GetCount() == 0) return Usage("apdu", kApduErrorText);
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index)) return r;
  if (parser.GetCount() < 2) {
    ApduSend s = SendApdu(m, parser.GetApdu(0));
    printf("%s\n", s.sent ? s.text.c_str() : s.text.substr(2).c_str());
    return s.sent && Accepted(s.statusWord) ? kOk : kFailed;
  }
  StdoutTrace trace(o.step);
  ApduSend last;
  bool all = RunApduBatch(m, parser, o.step, trace, &last);
  printf("\n");
  // Success needs both the runner's own result and an accepted status word from the last APDU.
  return all && Accepted(last.statusWord) ? kOk : kFailed;
}

int CmdReset(const Options& o) {
  if (!o.args.empty()) return Usage("reset", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index)) return r;
  std::string status;
  if (!ResetCard(m, &status)) {
    fprintf(stderr, "The card on %s could not be reset.\n", m.m_arrReaders[index].szName);
    return kFailed;
  }
  printf("%s\n", status.c_str());
  return kOk;
}

std::string Hex(const unsigned char* b, size_t n) {
  // Two digits per byte and one place for the terminator. The vector starts as zeros.
  std::vector<char> s(2 * n + 1);
  BytesToHex(s.data(), b, static_cast<int>(n));
  return s.data();
}

int CmdAtr(const Options& o) {
  if (o.args.size() != 1) return Usage("atr", "one ATR in hex is needed");
  std::string hex;
  for (char c : o.args[0])
    if (!isspace(static_cast<unsigned char>(c)) && c != ':') hex += c;
  // Separators are gone by now, so "3B:8F 80" arrives as "3B8F80". An odd count would leave half a
  // byte.
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return Usage("atr", "not hex byte pairs: " + o.args[0]);
  if (hex.size() / 2 > CAtr::kMaxAtr) return Usage("atr", "an ATR has at most 33 bytes");
  // The extra byte keeps the buffer non-empty even when the argument held no digits.
  std::vector<unsigned char> b(hex.size() / 2 + 1);
  HexToBytes(b.data(), hex.c_str(), static_cast<int>(hex.size()));
  unsigned n = static_cast<unsigned>(hex.size() / 2);
  CAtr atr(b.data(), 0);
  int result = atr.Parse(b.data(), n);
  // The JSON is printed and the exit status is 0 whatever Parse returns, so a script must read
  // "result". Unless that is 0, the historical bytes are left empty and "tck" is null.
  std::string j = "{\"result\": " + std::to_string(result) +
                  ", \"length\": " + std::to_string(atr.m_nLength) + ", \"ts\": \"" +
                  Hex(&atr.m_byTS, 1) + "\", \"t0\": \"" + Hex(&atr.m_byT0, 1) +
                  "\", \"levels\": " + std::to_string(atr.m_nLevels) +
                  ", \"protocol\": " + std::to_string(ResetProtocol(atr)) + ", \"historical\": \"" +
                  Hex(atr.m_abyHistorical, result == 0 ? atr.m_nHistorical : 0) + "\", \"tck\": " +
                  (atr.m_bHasTCK && result == 0 ? "\"" + Hex(&atr.m_byTCK, 1) + "\"" : "null") +
                  ", \"interface\": [";
  for (int l = 0; l < atr.m_nLevels; ++l) {
    const STU_AtrLevel& v = atr.m_aLevels[l];
    std::string items;
    // Adds a key only for an interface byte that is present, so a level without any prints as {}.
    // The comma depends on items being non-empty, not on which key comes first.
    auto add = [&](const char* k, unsigned char has, unsigned char val) {
      if (!has) return;
      items += std::string(items.empty() ? "" : ", ") + "\"" + k + "\": \"" + Hex(&val, 1) + "\"";
    };
    add("TA", v.bHasTA, v.TA);
    add("TB", v.bHasTB, v.TB);
    add("TC", v.bHasTC, v.TC);
    add("TD", v.bHasTD, v.TD);
    j += std::string(l ? ", " : "") + "{" + items + "}";
  }
  printf("%s]}\n", j.c_str());
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The card manager's message boxes become lines on standard error.
  ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) -> int { return ui::IDOK; });
  if (argc < 2) {
    // Without a command the help goes to standard error with status 2; when asked for, it goes to
    // standard output with status 0.
    fputs(kToolHelp, stderr);
    return kUsage;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    fputs(kToolHelp, stdout);
    return kOk;
  }
  if (cmd == "--version") {
    printf("corvane-cli %s\n", res::kVersion);
    return kOk;
  }
  struct Command {
    const char* name;
    const char* options;  // r: reader, w: wait, v: verify, d: dry run, H: header, s: step
    int (*run)(const Options&);
  } const commands[] = {
      {"readers", "", CmdReaders}, {"write", "rwvd", CmdWrite}, {"batch", "rwvH", CmdBatch},
      {"apdu", "rs", CmdApdu},     {"reset", "r", CmdReset},    {"atr", "", CmdAtr},
  };
  for (const Command& c : commands) {
    if (cmd != c.name) continue;
    Options o;
    std::string err = ParseOptions(argc, argv, c.options, &o);
    // Tested before err, so "write --help --bogus" prints the help. In "write --bogus --help"
    // parsing stops at the first word, help is never set, and it is a usage error.
    if (o.help) {
      fputs(HelpFor(cmd), stdout);
      return kOk;
    }
    if (!err.empty()) return Usage(cmd, err);
    return c.run(o);
  }
  fprintf(stderr, "corvane-cli: unknown command \"%s\"\n%s", cmd.c_str(), kToolHelp);
  return kUsage;
}
