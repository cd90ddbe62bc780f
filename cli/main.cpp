// corvane-cli: the dialog's commands from a shell, for scripts and batches of
// badges. It uses the same card manager, parser, badge writer, ATR parser and
// runner texts as the dialog.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "res/version.h"

using namespace cli;

int main(int argc, char** argv) {
  console::Start(&argc, &argv);
  // The card manager's message boxes become lines on standard error.
  ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) -> int { return ui::IDOK; });
  // Options may come before the command too, as shells users are used to:
  // they move behind it, where each command reads its own.
  std::vector<char*> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') {
      std::rotate(args.begin() + 1, args.begin() + i, args.begin() + i + 1);
      break;
    }
    if (a == "--") break;
    // An option whose value follows as the next argument.
    if (TakesValue(a)) ++i;
  }
  argv = args.data();
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") g_json = true;
  if (argc < 2) {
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
    const char* options;  // letters as ParseOptions takes them
    int (*run)(const Options&);
  } const commands[] = {
      {"readers", "j", CmdReaders},     {"write", "rwvdlXj", CmdWrite},
      {"batch", "rwvHflDXjS", CmdBatch}, {"apdu", "rsLj", CmdApdu},
      {"reset", "rj", CmdReset},        {"atr", "j", CmdAtr},
      {"read", "rwj", CmdRead},         {"shell", "rj", CmdShell},
      {"watch", "j", CmdWatch},
  };
  for (const Command& c : commands) {
    if (cmd != c.name) continue;
    Options o;
    std::string err = ParseOptions(argc, argv, c.options, &o);
    if (o.help) {
      fputs(HelpFor(cmd), stdout);
      return kOk;
    }
    if (!err.empty()) return Usage(cmd, err);
    return c.run(o);
  }
  return Usage("", "unknown command \"" + cmd + "\"");
}
