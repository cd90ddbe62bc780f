// The help texts of corvane-cli and its commands, and the parsed options
// into what the commands read. The options and their help lines come from
// the option table.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"

namespace cli {

namespace {

// Found by its Where bit, not by position. HelpFor joins the parts as they are, so args begins
// with a blank unless it is empty, and about ends with a newline, after which one more makes the
// empty line before the options. A command without an entry here would get the general help.
struct Help {
  opts::Where command;
  const char* args;   // what follows the options in its usage line
  const char* about;  // what it does, and its --json keys
} const kHelp[] = {
    {opts::kReaders, "",
     "One line per reader: index, tab, name, tab, \"card\" or \"no card\".\n"
     "--json: {\"index\", \"name\", \"card\"} per reader.\n"},
    {opts::kWrite, " [--] LINE1 LINE2 LINE3",
     "Writes the three lines (at most 17, 22 and 22 characters, no comma) as the\n"
     "dialog's Write does. Waits for a tag (30 seconds unless --wait says\n"
     "otherwise), checks its room and locks, prints each page command with the\n"
     "tag's status word, stops at the first page not taken and reads the pages\n"
     "back.\n"
     "A character without a badge code takes its closest form (\xC3\xAB as e, \xC5\x81 as\n"
     "L), a name in another script its Latin letters (\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7"
     " as Eleni); a line\n"
     "with one that has none (an emoji) is refused, unless --drop leaves it out.\n"
     "Both are noted. --json: {\"reader\", \"uid\", \"result\", \"verified\", \"pages\",\n"
     "\"message\"}.\n"},
    {opts::kBatch, " FILE.csv|-",
     "One badge per row, from its first three columns or those --columns names\n"
     "(UTF-8, or UTF-16 with a byte order mark; RFC 4180 quoting; ';' when the\n"
     "first row has no ',' but has ';', or the --delimiter given). Every row is\n"
     "checked first; all that cannot be written are named by their line, and\n"
     "nothing is written then. Blank rows are skipped. After each badge, lift the\n"
     "tag and lay the next one: a tag is never written twice in a row, and a tag\n"
     "the batch wrote before keeps its badge. --wait limits each wait of a row,\n"
     "for the old tag to go and the new one to come (default: no limit). Rows\n"
     "not written are listed at the end with why; --failed keeps them to run\n"
     "again (none when all are written). Ctrl-C stops between tags. Rows are\n"
     "numbered by their line in the file. With --store (or CORVANE_STORE), rows\n"
     "written or being written elsewhere are passed over, and a row another desk\n"
     "takes first gives the tag to the next row. --json: {\"row\", \"uid\",\n"
     "\"result\", \"verified\", \"pages\", \"message\"} per row, then {\"rows\",\n"
     "\"written\", \"failed\", \"not_written\"}; rows that cannot be written are one\n"
     "error with \"rows\": [{\"line\", \"column\", \"problem\"}, ...].\n"},
    {opts::kRead, "",
     "Waits for a tag (30 seconds unless --wait says otherwise), reads its badge\n"
     "from page 4 to its end marker and prints its three lines. --json:\n"
     "{\"reader\", \"uid\", \"lines\"}.\n"},
    {opts::kApdu, " TEXT|FILE|-",
     "An existing file (or '-', standard input) is a script; other text is APDU\n"
     "hex, one APDU or a ';' list. One APDU prints the response and status word;\n"
     "more print the trace the debug console shows, then each APDU not answered\n"
     "9000 (or 61xx) and each \"# exp:\" not met. A script holds hex, '# exp: '\n"
     "lines (the response expected for the APDU of the same place), '#' and '//'\n"
     "comments and 'reset' lines (man corvane-cli). The whole text is checked\n"
     "before the first APDU is sent: a piece that cannot be sent (odd hex, no hex,\n"
     "too long) is named with its line and nothing is sent (exit status 1),\n"
     "unless --lenient. --json: {\"index\", \"apdu\", \"sent\", \"response\", \"sw\",\n"
     "\"meaning\", \"expected\", \"ok\", \"message\"} per APDU (\"sent\" true with \"sw\"\n"
     "null: it went to the card and no answer came), {\"reset\", \"atr\", \"ok\",\n"
     "\"message\"} per reset, {\"note\"} per piece not sent.\n"},
    {opts::kReset, "", "--json: {\"reader\", \"atr\", \"protocol\"}.\n"},
    {opts::kAtr, " HEX",
     "Decodes an ATR without a reader: TS, T0, each interface byte (TA1, TB1, TC1,\n"
     "TD1, ...) with what it says (Fi/Di, guard time, protocol T=1, IFSC, ...),\n"
     "the historical bytes, TCK and whether it checks, and the card it names.\n"
     "--json: {\"result\", \"length\", \"ts\", \"t0\", \"levels\", \"protocol\",\n"
     "\"historical\", \"tck\", \"interface\", \"card\", \"known_as\"}. Exit status 1\n"
     "when the ATR does not parse (\"result\" is not 0).\n"},
    {opts::kShell, "",
     "An APDU shell: the card on the reader is connected once and kept, and each\n"
     "line is answered as soon as it is read. A line is an APDU in hex (blanks\n"
     "allowed), a ';' list, 'reset' (the new ATR), 'help' or 'quit'/'exit';\n"
     "\"APDU # exp: HEX\" says whether the answer held what was expected, and\n"
     "\"# exp: HEX\" alone checks the last answer; other '#' and '//' text is a\n"
     "comment. A lifted tag is said, and the next line connects to the tag laid\n"
     "there. On a terminal the prompt names the reader, lines can be edited and\n"
     "recalled (up arrow; the history is not saved), Ctrl-C clears the line and\n"
     "Ctrl-D ends; other input is read line by line without a prompt. Exit\n"
     "status 1 when an APDU was not answered 9000 (or 61xx), an expectation did\n"
     "not hold or a line could not be sent. --json: per APDU the object of\n"
     "'apdu --json', per reset that of 'reset --json', per \"# exp:\" line\n"
     "{\"index\", \"apdu\", \"expected\", \"ok\", \"message\"}.\n"},
    {opts::kWatch, "",
     "Prints what lies on the readers at the start, then one line per event as\n"
     "it happens, with its local time: readers plugged and unplugged, tags laid\n"
     "(with UID, ATR and card name) and lifted, the PC/SC service gone and back.\n"
     "Each line is flushed at once. Ctrl-C ends it (exit status 0). --json:\n"
     "{\"time\", \"event\", ...} with event reader-present, reader-plugged,\n"
     "reader-unplugged (\"reader\"), tag-present, tag-laid (\"reader\", \"uid\",\n"
     "\"atr\", \"card\", \"known_as\"), tag-lifted (\"reader\", \"uid\"),\n"
     "service-gone (\"code\", \"message\") and service-back.\n"},
};

// HelpFor puts the kTool options right behind this text, so its last line must stay their heading.
// The commands are written out by hand: a new one needs a line here besides its rows in Commands()
// and kHelp and its case in main.cpp's switch.
const char kCommands[] =
    "usage: corvane-cli COMMAND [OPTIONS] [--] [ARGS]\n"
    "\n"
    "       corvane-cli --version\n"
    "\n"
    "Commands:\n"
    "  readers                 list the readers: index, name, card or no card\n"
    "  write LINE1 LINE2 LINE3 write one badge onto the tag on a reader\n"
    "  batch FILE.csv          write one badge per CSV row, one tag after another\n"
    "  read                    read the badge on a tag back as its three lines\n"
    "  apdu TEXT|FILE          send an APDU, a ';' list or an APDU script\n"
    "  reset                   power the card down and up; show its ATR and protocol\n"
    "  atr HEX                 decode an ATR offline: each byte and what it means\n"
    "  shell                   an interactive APDU shell on one reader\n"
    "  watch                   print readers, tags and the PC/SC service as they\n"
    "                          come and go\n"
    "\n"
    "Options, before or after the command:\n";

// Begins with a newline to part it from the last option line. The exit statuses are written out by
// hand, so a change to what the commands or main.cpp's Finish return has to reach this text too.
const char kToolEnd[] =
    "\n"
    "'corvane-cli COMMAND --help' names the options the command takes and its\n"
    "--json keys. A file argument of '-' is standard input. 'man corvane-cli'\n"
    "describes APDU scripts.\n"
    "\n"
    "Exit status: 0 when every APDU answered 9000 (or 61xx) and every expectation\n"
    "held, 1 when the card or tag refused or failed, 2 for a usage error, input\n"
    "that cannot be used, no reader, no PC/SC service or standard output that\n"
    "could not be written.\n";

// The limit itself is allowed. The error text in ApplyOptions spells it out as 1000000, so the two
// have to change together.
constexpr double kMaxWait = 1e6;  // seconds: about eleven days

}  // namespace

// For "" or an unknown name FindCommand gives null, the loop skips each entry and the general help
// is returned. For "atr" the result is "usage: corvane-cli atr [OPTIONS] HEX", the entry's text
// and the options that carry kAtr. Nothing is printed here, so the caller picks the stream.
std::string HelpFor(const std::string& cmd) {
  const opts::Command* c = opts::FindCommand(cmd);
  for (const Help& h : kHelp) {
    if (!c || c->where != h.command) continue;
    return "usage: corvane-cli " + cmd + " [OPTIONS]" + h.args + "\n" + h.about + "\nOptions:\n" +
           opts::OptionLines(c->where);
  }
  return kCommands + opts::OptionLines(opts::kTool) + kToolEnd;
}

// With "write" the message starts "corvane-cli write: " and the hint reads "Try 'corvane-cli write
// --help'."; an empty `cmd` leaves the command out of both.
int Usage(const std::string& cmd, const std::string& why) {
  const std::string who = cmd.empty() ? "corvane-cli" : "corvane-cli " + cmd;
  return Error(kUsage, who + ": " + why, "Try '" + who + " --help'.\n", "");
}

// Has the status and prefix of Usage, but no hint at --help. `cmd` must name a command, as the
// empty one has no case of its own here.
int Refuse(const std::string& cmd, const std::string& why) {
  return Error(kUsage, "corvane-cli " + cmd + ": " + why);
}

// Goes through the options in the order given, so of two that set the same field the later wins.
// The first bad value ends it: what came before stays set, and args is not filled. main calls this
// even after a parse error and lets a message from here replace that one: in "--wait x --bogus"
// the wait comes first and is the one reported.
std::string ApplyOptions(const opts::Parsed& parsed, Options* o) {
  using opts::Id;
  for (const opts::Given& g : parsed.options) {
    const std::string& v = g.value;
    // There is no default, so a compiler that checks switches over enums can point at a new Id
    // without a case.
    switch (g.option->id) {
      case Id::kReader: {
        std::string why;
        if (!opts::NamesReader(g, &why)) return why;
        o->reader = v;
        break;
      }
      case Id::kWait: {
        char* end = nullptr;
        // Fractions and exponents such as "0.5" and "1e3" are taken, but `end` must reach the end
        // of the text, so "30s" is refused. The empty text needs its own test, since it would pass
        // as 0. The field is written before the checks, so after an error it may hold the refused
        // value.
        o->wait = strtod(v.c_str(), &end);
        // nan, inf and 1e300 are not a wait anyone means.
        if (v.empty() || *end || !std::isfinite(o->wait) || o->wait < 0 || o->wait > kMaxWait)
          return "not a number of seconds from 0 to 1000000: " + v;
        break;
      }
      case Id::kVerify:
        o->noVerify = false;
        break;
      case Id::kNoVerify:
        o->noVerify = true;
        break;
      case Id::kDryRun:
        o->dryRun = true;
        break;
      case Id::kHeader:
        o->header = true;
        break;
      case Id::kColumns: {
        std::string why;
        if (!opts::ThreeColumns(v, &o->columns, &why)) return why;
        break;
      }
      case Id::kDelimiter:
        // The length is in bytes, so a character that takes several in UTF-8 is refused. A quote
        // or a line break cannot delimit, as CSV gives them a meaning of their own. The size is
        // tested first, so v[0] is there.
        if (v.size() != 1 || strchr("\"\r\n", v[0]))
          return "the delimiter is one character other than a quote: " + v;
        o->delimiter = v[0];
        break;
      case Id::kRetry: {
        char* end = nullptr;
        // A number too large for long comes back as LONG_MAX and fails the test against 100, so
        // the cast to int below loses nothing. "3x" is refused because `end` stops at the x.
        const long n = strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || n < 0 || n > 100)
          return "--retry takes a number from 0 to 100: " + v;
        o->retry = static_cast<int>(n);
        break;
      }
      case Id::kDrop:
        o->drop = true;
        break;
      case Id::kWipe:
        o->wipe = true;
        break;
      case Id::kFailed:
      case Id::kLog: {
        std::string why;
        if (!opts::NamesFile(g, &why)) return why;
        (g.option->id == Id::kLog ? o->logFile : o->failedFile) = v;
        break;
      }
      case Id::kStore:
        o->store = v;
        break;
      case Id::kStep:
        o->step = true;
        break;
      case Id::kLenient:
        o->lenient = true;
        break;
      case Id::kJson:
        o->json = true;
        break;
      case Id::kQuiet:
        // A global, like g_verbose below, and not a field of `o`: it stays set even when a later
        // option is bad.
        g_quiet = true;
        break;
      case Id::kVerbose:
        g_verbose = true;
        break;
      case Id::kHelp:
        // Only noted here. main shows the help before it reports an error, so "write --help --wait
        // x" still prints it; in "write --wait x --help" the bad wait ends the loop before --help
        // is reached.
        o->help = true;
        break;
      // The table gives this option kTool alone, so after a known command, as in "read --version",
      // the parser calls it unknown.
      case Id::kVersion:
        o->version = true;
        break;
      case Id::kList:
      case Id::kId:
        break;  // corvane's alone: the parser never gives them here
    }
  }
  o->args = parsed.args;
  return "";
}

}  // namespace cli
