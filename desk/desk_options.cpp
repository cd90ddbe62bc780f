#include "desk/desk_options.h"

#include <cstdlib>
#include <vector>

#include "base/ansi.h"
#include "cli/option_table.h"

namespace desk {

std::string StoreFromEnvironment() {
  const char* store = getenv("CORVANE_STORE");
  return store ? store : "";
}

bool WantsDesk(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) continue;
    // Cuts at "=": "--batch=a.csv" has it at 7, so 5 characters give "batch". Without one, npos -
    // 2 is still a huge count and substr stops at the word's end.
    const std::string name = word.substr(2, word.find('=') - 2);
    for (const cli::opts::Option& o : cli::opts::Table())
      if ((o.where & cli::opts::kDesk) && o.id != cli::opts::Id::kHelp && name == o.name) return true;
  }
  return false;
}

std::string DeskUsage(bool options) {
  // This bracket is closed only in the return below, so the other options nest inside --batch's.
  // The loop leaves out kList because it is already written here.
  std::string synopsis = "[--batch FILE.csv";
  for (const cli::opts::Option& o : cli::opts::Table()) {
    if (!(o.where & cli::opts::kDesk) || o.id == cli::opts::Id::kList || o.id == cli::opts::Id::kHelp) continue;
    synopsis += std::string(" [--") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
  }
  // 15 is the length of "Usage: corvane ", so it must change with that text.
  return "Usage: corvane " + cli::opts::Wrap(synopsis + "]", 15) +
         "\n"
         "Without options the main window opens; with --batch the badge desk opens on the\n"
         "list and waits for the first tag at once. --store postgresql://... (or\n"
         "CORVANE_STORE) shares the list with other desks through PostgreSQL.\n" +
         (options ? "\nOptions:\n" + cli::opts::OptionLines(cli::opts::kDesk, true) : "");
}

bool ParseDeskArgs(int argc, char** argv, DeskOptions* o, std::string* why) {
  o->store = StoreFromEnvironment();
  cli::opts::Parsed parsed;
  std::string err =
      cli::opts::ParseWords(std::vector<std::string>(argv + 1, argv + argc), cli::opts::kDesk, &parsed);
  if (err.empty() && !parsed.args.empty())
    err = "\"" + parsed.args[0] + "\" is no option; the list comes after --batch";
  // The options before a bad one are read first: a bad value among them is
  // the one named.
  for (const cli::opts::Given& g : parsed.options) {
    std::string bad;
    switch (g.option->id) {
      case cli::opts::Id::kList:
        o->list = g.value;
        break;
      case cli::opts::Id::kHeader:
        o->read.header = true;
        break;
      case cli::opts::Id::kWipe:
        o->wipe = true;
        break;
      case cli::opts::Id::kLog:
        if (cli::opts::NamesFile(g, &bad)) o->log = g.value;
        break;
      case cli::opts::Id::kId:
        o->id = g.value;
        break;
      case cli::opts::Id::kStore:
        o->store = g.value;
        break;
      case cli::opts::Id::kReader:
        if (cli::opts::NamesReader(g, &bad)) o->reader = g.value;
        break;
      case cli::opts::Id::kColumns:
        cli::opts::ThreeColumns(g.value, &o->read.columns, &bad);
        break;
      default:
        break;  // --help: the program has answered it already
    }
    if (!bad.empty()) {
      err = bad;
      break;
    }
  }
  if (err.empty() && o->list.empty()) err = "--batch needs the list's file";
  // The words are the command line's: shown, never raw.
  *why = base::ShowText(err);
  return err.empty();
}

}  // namespace desk
