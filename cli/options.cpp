// Options and help texts of every sub-command, in one place.
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"

namespace cli {

const char kToolHelp[] =
    "usage: corvane-cli COMMAND [OPTIONS] [--] [ARGS]\n"
    "\n"
    "       corvane-cli --version\n"
    "\n"
    "Commands:\n"
    "  readers                 list the readers: index, name, whether a card lies on it\n"
    "  write LINE1 LINE2 LINE3 write one badge onto the tag on a reader\n"
    "  batch FILE.csv          write one badge per CSV row, one tag after another\n"
    "  read                    read the badge on a tag back as its three lines\n"
    "  apdu TEXT|FILE          send an APDU, a ';' list or an APDU script\n"
    "  reset                   power the card down and up; show its ATR and protocol\n"
    "  atr HEX                 decode an ATR offline: each byte and what it means\n"
    "  shell                   an interactive APDU shell on one reader\n"
    "  watch                   print readers, tags and the PC/SC service as they come\n"
    "                          and go\n"
    "\n"
    "Options every command takes:\n"
    "  -r, --reader=READER  an index or a unique part of a reader's name (case does\n"
    "                       not matter); the first reader when not given\n"
    "  -q, --quiet          only results and errors\n"
    "  -v, --verbose        every PC/SC call with its code, and the card state of\n"
    "                       every poll, on standard error\n"
    "  -h, --help           this text, or a command's\n"
    "\n"
    "--json (every command) prints one JSON object per result line, notes and\n"
    "errors included; 'corvane-cli COMMAND --help' names its keys. A file\n"
    "argument of '-' is standard input. 'man corvane-cli' describes APDU scripts.\n"
    "\n"
    "Exit status: 0 when every APDU answered 9000 (or 61xx) and every expectation\n"
    "held, 1 when the card or tag refused or failed, 2 for a usage error, input\n"
    "that cannot be used, no reader or no PC/SC service.\n";

namespace {

struct Help {
  const char* name;
  const char* text;
} const kHelp[] = {
    {"readers",
     "usage: corvane-cli readers [--json]\n"
     "One line per reader: index, tab, name, tab, \"card\" or \"no card\".\n"
     "--json: {\"index\", \"name\", \"card\"} per reader.\n"},
    {"write",
     "usage: corvane-cli write [-r READER] [--wait=SECONDS] [--no-verify] [--dry-run]\n"
     "                         [--drop] [--wipe] [--log=FILE.csv] [--json]\n"
     "                         [--] LINE1 LINE2 LINE3\n"
     "Writes the three lines (at most 17, 22 and 22 characters, no comma) as the\n"
     "dialog's Write does. Waits up to SECONDS (default 30) for a tag, checks its\n"
     "room and locks, prints each page command with the tag's status word, stops\n"
     "at the first page not taken and reads the pages back (--no-verify skips\n"
     "that; --verify is the default). --dry-run only prints the page commands.\n"
     "A character without a badge code takes its closest form (\xC3\xAB as e, \xC5\x81 as\n"
     "L), a name in another script its Latin letters (\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7"
     " as Eleni); a line\n"
     "with one that has none (an emoji) is refused, unless --drop leaves it out.\n"
     "Both are noted. --wipe clears the pages after the badge to the end of the\n"
     "tag's data area (00), read back with it, so no earlier badge stays readable.\n"
     "--log appends a row per badge: time, reader, tag UID, the three lines, the\n"
     "outcome. --json: {\"reader\", \"uid\", \"result\", \"verified\", \"pages\",\n"
     "\"message\"}.\n"},
    {"batch",
     "usage: corvane-cli batch [-r READER] [--wait=SECONDS] [--no-verify] [--header]\n"
     "                         [--columns=A,B,C] [--delimiter=C] [--retry=N] [--drop]\n"
     "                         [--wipe] [--store=URI]\n"
     "                         [--failed=FILE.csv] [--log=FILE.csv] [--json] FILE.csv|-\n"
     "One badge per row, from its first three columns or those --columns names\n"
     "(UTF-8, or UTF-16 with a byte order mark; RFC 4180 quoting; ';' when the\n"
     "first row has no ',' but has ';', or the --delimiter given). Every row is\n"
     "checked first; all that cannot be written are named by their line, and\n"
     "nothing is written then. Blank rows are skipped. After each badge, lift the\n"
     "tag and lay the next one: a tag is never written twice in a row. --header\n"
     "skips the first row; --columns picks the three columns by their names in\n"
     "it. --wait limits each wait of a row, for the old tag to go and the new one\n"
     "to come (default: no limit). --retry tries a row again on the next tag\n"
     "after a failed write, up to N times. Rows not written are listed at the end\n"
     "with why; --failed writes them as they are, with the header, to a CSV file\n"
     "to run again. Ctrl-C stops between tags. Rows are numbered by their line in\n"
     "the file. --json: {\"row\", \"uid\", \"result\", \"verified\", \"pages\",\n"
     "\"message\"} per row, then {\"rows\", \"written\", \"failed\", \"not_written\"};\n"
     "rows that cannot be written are one error\n"
     "with \"rows\": [{\"line\", \"column\", \"problem\"}, ...]. --store (or\n"
     "CORVANE_STORE) shares the list with badge desks and other batches through\n"
     "PostgreSQL (postgresql://USER@HOST/DB): rows written or being written\n"
     "elsewhere are passed over, and a row another desk takes first gives the tag\n"
     "to the next row.\n"},
    {"apdu",
     "usage: corvane-cli apdu [-r READER] [--step] [--lenient] [--json] TEXT|FILE|-\n"
     "An existing file (or '-', standard input) is a script; other text is APDU\n"
     "hex, one APDU or a ';' list. One APDU prints the response and status word;\n"
     "more print the trace the debug console shows, then each APDU not answered\n"
     "9000 (or 61xx) and each \"# exp:\" not met. A script holds hex, '# exp: '\n"
     "lines (the response expected for the APDU of the same place), '#' and '//'\n"
     "comments and 'reset' lines (man corvane-cli). The whole text is checked\n"
     "before the first APDU is sent: a piece that cannot be sent (odd hex, no hex,\n"
     "too long) is named with its line and nothing is sent (exit status 1);\n"
     "--lenient leaves such pieces out and sends the rest. --step waits for Enter\n"
     "after each APDU. --json: {\"index\", \"apdu\", \"sent\", \"response\", \"sw\",\n"
     "\"meaning\", \"expected\", \"ok\", \"message\"} per APDU, {\"reset\", \"atr\",\n"
     "\"ok\", \"message\"} per reset, {\"note\"} per piece not sent.\n"},
    {"reset",
     "usage: corvane-cli reset [-r READER] [--json]\n"
     "--json: {\"reader\", \"atr\", \"protocol\"}.\n"},
    {"atr",
     "usage: corvane-cli atr [--json] HEX\n"
     "Decodes an ATR without a reader: TS, T0, each interface byte (TA1, TB1, TC1,\n"
     "TD1, ...) with what it says (Fi/Di, guard time, protocol T=1, IFSC, ...),\n"
     "the historical bytes, TCK and whether it checks, and the card it names.\n"
     "--json: {\"result\", \"length\", \"ts\", \"t0\", \"levels\", \"protocol\",\n"
     "\"historical\", \"tck\", \"interface\", \"card\", \"known_as\"}. Exit status 1\n"
     "when the ATR does not parse (\"result\" is not 0).\n"},
    {"read",
     "usage: corvane-cli read [-r READER] [--wait=SECONDS] [--json]\n"
     "Reads the badge on the tag from page 4 to its end marker and prints its\n"
     "three lines. --json: {\"reader\", \"uid\", \"lines\"}.\n"},
    {"shell",
     "usage: corvane-cli shell [-r READER] [--json]\n"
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
    {"watch",
     "usage: corvane-cli watch [--json]\n"
     "Prints what lies on the readers at the start, then one line per event as\n"
     "it happens, with its local time: readers plugged and unplugged, tags laid\n"
     "(with UID, ATR and card name) and lifted, the PC/SC service gone and back.\n"
     "Each line is flushed at once. Ctrl-C ends it (exit status 0). --json:\n"
     "{\"time\", \"event\", ...} with event reader-present, reader-plugged,\n"
     "reader-unplugged (\"reader\"), tag-present, tag-laid (\"reader\", \"uid\",\n"
     "\"atr\", \"card\", \"known_as\"), tag-lifted (\"reader\", \"uid\"),\n"
     "service-gone (\"code\", \"message\") and service-back.\n"},
};

// Every option, with the letter a command lists to allow it.
struct Known {
  char allow;
  option opt;
};
const Known kKnown[] = {
    {'r', {"reader", required_argument, nullptr, 'r'}},
    {'w', {"wait", required_argument, nullptr, 'w'}},
    {'v', {"verify", no_argument, nullptr, 'E'}},  // the default; kept for scripts
    {'v', {"no-verify", no_argument, nullptr, 'n'}},
    {'j', {"json", no_argument, nullptr, 'j'}},
    {'f', {"failed", required_argument, nullptr, 'f'}},
    {'l', {"log", required_argument, nullptr, 'l'}},
    {'D', {"delimiter", required_argument, nullptr, 'D'}},
    {'D', {"columns", required_argument, nullptr, 'C'}},
    {'D', {"retry", required_argument, nullptr, 'R'}},
    {'X', {"drop", no_argument, nullptr, 'X'}},
    {'X', {"wipe", no_argument, nullptr, 'W'}},
    {'S', {"store", required_argument, nullptr, 'S'}},
    {'h', {"quiet", no_argument, nullptr, 'q'}},
    {'d', {"dry-run", no_argument, nullptr, 'd'}},
    {'H', {"header", no_argument, nullptr, 'H'}},
    {'s', {"step", no_argument, nullptr, 's'}},
    {'L', {"lenient", no_argument, nullptr, 'L'}},
    {'h', {"help", no_argument, nullptr, 'h'}},
    {'h', {"verbose", no_argument, nullptr, 'v'}},
};

}  // namespace

bool TakesValue(const std::string& arg) {
  if (arg == "-r") return true;
  for (const Known& k : kKnown)
    if (k.opt.has_arg == required_argument && arg == std::string("--") + k.opt.name) return true;
  return false;
}

const char* HelpFor(const std::string& cmd) {
  for (const Help& h : kHelp)
    if (cmd == h.name) return h.text;
  return kToolHelp;
}

int Usage(const std::string& cmd, const std::string& why) {
  const std::string who = cmd.empty() ? "corvane-cli" : "corvane-cli " + cmd;
  return Error(kUsage, who + ": " + why, "Try '" + who + " --help'.\n", "");
}

int Refuse(const std::string& cmd, const std::string& why) {
  return Error(kUsage, "corvane-cli " + cmd + ": " + why);
}

namespace {
constexpr double kMaxWait = 1e6;  // seconds: about eleven days
}  // namespace

std::string ParseOptions(int argc, char** argv, const std::string& allowed, Options* o) {
  std::vector<option> longs;
  std::string shorts = ":hvq";  // ':' first: a missing argument is told apart
  for (const Known& k : kKnown)
    if (k.allow == 'h' || allowed.find(k.allow) != std::string::npos) longs.push_back(k.opt);
  if (allowed.find('r') != std::string::npos) shorts += "r:";
  longs.push_back({nullptr, 0, nullptr, 0});
  // The command is argv[0] for the parser; its options and arguments follow.
  int n = argc - 1;
  char** args = argv + 1;
  optind = 0;  // a fresh scan
  opterr = 0;
  for (;;) {
    int c = getopt_long(n, args, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        o->help = true;
        break;
      case 'v':
        g_verbose = true;
        break;
      case 'r':
        o->reader = optarg;
        break;
      case 'w': {
        char* end = nullptr;
        o->wait = strtod(optarg, &end);
        // nan, inf and 1e300 are not a wait anyone means.
        if (!*optarg || *end || !std::isfinite(o->wait) || o->wait < 0 || o->wait > kMaxWait)
          return std::string("not a number of seconds from 0 to 1000000: ") + optarg;
        break;
      }
      case 'E':
        o->noVerify = false;
        break;
      case 'n':
        o->noVerify = true;
        break;
      case 'j':
        o->json = true;
        break;
      case 'f':
        o->failedFile = optarg;
        break;
      case 'l':
        o->logFile = optarg;
        break;
      case 'D':
        if (strlen(optarg) != 1 || strchr("\"\r\n", optarg[0]))
          return std::string("the delimiter is one character other than a quote: ") + optarg;
        o->delimiter = optarg[0];
        break;
      case 'q':
        g_quiet = true;
        break;
      case 'X':
        o->drop = true;
        break;
      case 'W':
        o->wipe = true;
        break;
      case 'S':
        o->store = optarg;
        break;
      case 'C': {
        std::string list = optarg;
        o->columns.clear();
        for (size_t at = 0; at <= list.size();) {
          size_t comma = list.find(',', at);
          if (comma == std::string::npos) comma = list.size();
          o->columns.push_back(list.substr(at, comma - at));
          at = comma + 1;
        }
        if (o->columns.size() != 3) return std::string("--columns names three columns: ") + optarg;
        break;
      }
      case 'R': {
        char* end = nullptr;
        long n = strtol(optarg, &end, 10);
        if (!*optarg || *end || n < 0 || n > 100)
          return std::string("--retry takes a number from 0 to 100: ") + optarg;
        o->retry = static_cast<int>(n);
        break;
      }
      case 'd':
        o->dryRun = true;
        break;
      case 'H':
        o->header = true;
        break;
      case 's':
        o->step = true;
        break;
      case 'L':
        o->lenient = true;
        break;
      case ':': {
        std::string opt = args[optind - 1];
        if (optopt == 'w') return opt + " needs seconds";
        if (optopt == 'f' || optopt == 'l') return opt + " needs a file";
        if (optopt == 'C') return opt + " needs three column names";
        if (optopt == 'R') return opt + " needs a number";
        return opt + " needs a reader";
      }
      default:
        return "unknown option " + std::string(optopt && optopt != '?'
                                                   ? std::string("-") + static_cast<char>(optopt)
                                                   : args[optind - 1]);
    }
  }
  for (int i = optind; i < n; ++i) o->args.push_back(args[i]);
  return "";
}

}  // namespace cli
