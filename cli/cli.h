// What the command line's sub-commands share: options, exit statuses, reader
// choice and the badge's lines.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <vector>

#include "badge/badge_writer.h"
#include "cli/option_table.h"
#include "desk/audit_log.h"
#include "scard/card_monitor.h"

class CSCardmgr;
namespace apdu {
struct ApduSend;
}  // namespace apdu

namespace cli {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct Options {
  std::string reader;
  double wait = -1;  // seconds; < 0: the command's default
  bool noVerify = false, dryRun = false, header = false, step = false, help = false;
  bool json = false, version = false;
  char delimiter = 0;  // CSV; 0: guessed from the first line
  std::string failedFile, logFile;
  std::vector<std::string> columns;  // batch: the three columns by header name
  int retry = 0;                     // batch: tries again after a failed write
  bool drop = false;                 // leave out what has no badge code and no close form
  bool wipe = false;                 // clear the pages after the badge
  std::string store;                 // batch: a PostgreSQL store shared with desks
  bool lenient = false;              // apdu: send a script's good pieces, leave out the bad
  std::vector<std::string> args;
};

// The options as parsed from the table, in their order, into `o` (with -q
// and -v set at once); a value that cannot be used stops it: "" or why.
std::string ApplyOptions(const opts::Parsed& parsed, Options* o);

// A command's help, or the tool's for any other name.
std::string HelpFor(const std::string& cmd);
// A usage error (an unknown option, a missing argument): the sentence and
// where the command's help is; returns kUsage.
int Usage(const std::string& cmd, const std::string& why);
// Input the command cannot take (a file that is not there, a list with bad
// rows): the sentence alone; returns kUsage.
int Refuse(const std::string& cmd, const std::string& why);
// --json anywhere on the line: errors and notes are JSON objects too.
extern bool g_json;
// An error: one sentence on standard error, or with --json one object on
// standard output ({"error": ..., "status": ...}); returns `status`.
// Outside text in it is shown (ShowText), never raw.
int Error(int status, const std::string& message);
// The same with more keys in the object (`extra`: ", \"key\": value"),
// and with `detail` (lines that follow) on the terminal.
int Error(int status, const std::string& message, const std::string& detail,
          const std::string& extra);
// A note on what was changed or left out: a line on standard error ("line
// N: " first for a list's line), or an object on standard output ({"note":
// ..., "line": N}, "line" only when `line` > 0).
void Note(const std::string& text, int line = 0);
// Flushes standard output; false once a write to it has failed. The first
// failure's errno is kept: the run ends with it (OutputFailure).
bool FlushOutput();
// After the last output: 0 when all of it went out, else the errno of the
// first write that failed (-1 when that is not known).
int OutputFailure();
// Ends a message with a full stop unless it ends as a sentence (or with ':').
std::string Sentence(std::string text);

// Set by Ctrl-C where a command catches it.
// Set by a signal on whatever thread takes it; read by the card work's.
extern std::atomic<int> g_stop;
void CatchInterrupt();

// The command line's card manager: quiet polls unless -v.
void Quiet(CSCardmgr& m);
extern bool g_verbose;
// -q: only results and errors; the waits and progress say nothing.
extern bool g_quiet;
// A progress line on standard error, unless -q.
void Progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lists the readers and picks one by index or by a unique part of its name.
int SelectReader(CSCardmgr& m, const std::string& wanted, int* index);
// Connects for commands that need the card at once; says why it can't. A
// card held by another program is waited for up to `seconds` (< 0: 30).
int ConnectReader(CSCardmgr& m, int index, double seconds);

// UTF-8 arguments to the badge's lines, refusing what does not fit. `label`
// names a line in messages: "line" for arguments, "column" for a CSV row.
// A character without a badge code takes its closest form; one without any
// is refused unless `drop`. What was replaced or left out is noted (with
// the list's `line` when > 0), and goes to `notes` too (for the log).
bool BadgeLines(const std::vector<std::string>& utf8, std::string lines[3], std::string* why,
                const std::string& label = "line", bool drop = false, std::string* notes = nullptr,
                int line = 0);
// Writes one badge onto the connected tag; with `show`, prints each page
// command with the tag's status word (indented by `indent`).
// With `wipe`, the pages after the badge are cleared too.
badge::Outcome WriteBadge(CSCardmgr& m, const std::vector<std::string>& pages, bool verify,
                          bool show, const std::string& indent, bool wipe = false);
// "Badge written and verified: N page(s) from page 4" and what was cleared.
std::string WrittenText(const badge::Outcome& out);
// An outcome for the log with what was replaced or left out ("written
// (line 1: ë as e)").
std::string Noted(const std::string& outcome, const std::string& notes);
// The tag's UID, hex; "" when it does not answer.
std::string ReadUid(CSCardmgr& m);
// A file, or standard input for "-", whole; one over `limit` bytes (< 0: no
// limit) is refused ("`what` on standard input is larger than N MiB").
bool ReadInput(const std::string& arg, long long limit, const char* what, std::string* data,
               std::string* why);
// Whether the log can take rows, asked before any tag is touched: opened
// for appending (created when it is not there, as its first row would
// create it) and closed again. False with `why` ("FILE cannot be opened
// (...)").
bool LogWritable(const std::string& file, std::string* why);
using desk::AppendLog;
using desk::CsvRow;
using desk::ShowText;
// A JSON string of outside text, always valid UTF-8: '"' and '\' escaped,
// the characters ShowText shows as U+XXXX as \uXXXX, and a byte that is not
// UTF-8 as the text \xNN (written "\\xFF" in the JSON).
std::string JsonString(const std::string& text);
// The wait for a tag on `reader` through `monitor`, up to `seconds` (< 0: no
// limit), stopped by Ctrl-C: rides out a restart of the PC/SC service and
// says what keeps it waiting. `fresh`: only a tag laid on after the start.
scard::CardWait AwaitCard(CSCardmgr& m, scard::CardMonitor& monitor, const std::string& reader,
                          double seconds, bool fresh, int32_t* failure);
// The wait of write and read. False with `why` ("... : `nothing`.") when no
// tag came or the reader could not be used.
bool AwaitTag(CSCardmgr& m, const std::string& reader, double seconds, const char* nothing,
              std::string* why);
// A wait limit in milliseconds (< 0: none) from seconds.
long LimitMs(double seconds);

// One APDU's result as `apdu` prints it: "04123456789ABC(9000)", "(6E00)
// (Class not supported)", or the words of a send that failed.
std::string ApduAnswerText(const apdu::ApduSend& s);
// 9000 and 61xx: the card took the APDU.
bool ApduAccepted(int sw);
// What went wrong with APDU number `index` ("APDU 2 (...) was answered 6A82
// (...)."): not sent, not accepted, or its expectation not met; "" when
// nothing did.
std::string ApduProblem(size_t index, const std::string& apdu, const char* expect,
                        const apdu::ApduSend& s);
// The --json object of one APDU's result, without a line end.
std::string ApduAnswerJson(size_t index, const std::string& apdu, const apdu::ApduSend& s,
                           const char* expect, const std::string& problem);
// Resets the connected card and prints its ATR and protocol as `reset` does
// (--json: its object); says why when it cannot and returns kFailed.
int PrintReset(CSCardmgr& m, const std::string& reader, bool json);

int CmdReaders(const Options& o);
int CmdWrite(const Options& o);
int CmdBatch(const Options& o);
int CmdApdu(const Options& o);
int CmdReset(const Options& o);
int CmdAtr(const Options& o);
int CmdRead(const Options& o);
int CmdShell(const Options& o);
int CmdWatch(const Options& o);

}  // namespace cli
