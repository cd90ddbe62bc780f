// Options and help texts of every sub-command, in one place.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"

namespace cli {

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

namespace {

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

// Every option, with the letter a command lists to allow it.
struct Known {
  char allow;
  option opt;
};
const Known kKnown[] = {
    {'r', {"reader", required_argument, nullptr, 'r'}},
    {'w', {"wait", required_argument, nullptr, 'w'}},
    {'v', {"verify", no_argument, nullptr, 'v'}},
    {'d', {"dry-run", no_argument, nullptr, 'd'}},
    {'H', {"header", no_argument, nullptr, 'H'}},
    {'s', {"step", no_argument, nullptr, 's'}},
    {'h', {"help", no_argument, nullptr, 'h'}},
};

}  // namespace

const char* HelpFor(const std::string& cmd) {
  for (const Help& h : kHelp)
    if (cmd == h.name) return h.text;
  return kToolHelp;
}

int Usage(const std::string& cmd, const std::string& why) {
  fprintf(stderr, "corvane-cli %s: %s\n%s", cmd.c_str(), why.c_str(), HelpFor(cmd));
  return kUsage;
}

std::string ParseOptions(int argc, char** argv, const std::string& allowed, Options* o) {
  std::vector<option> longs;
  std::string shorts = ":h";  // ':' first: a missing argument is told apart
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
      case 'r':
        o->reader = optarg;
        break;
      case 'w': {
        char* end = nullptr;
        o->wait = strtod(optarg, &end);
        if (!*optarg || *end || o->wait < 0)
          return std::string("not a number of seconds: ") + optarg;
        break;
      }
      case 'v':
        o->verify = true;
        break;
      case 'd':
        o->dryRun = true;
        break;
      case 'H':
        o->header = true;
        break;
      case 's':
        o->step = true;
        break;
      case ':': {
        std::string opt = args[optind - 1];
        if (optopt == 'w') return opt + " needs seconds";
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
