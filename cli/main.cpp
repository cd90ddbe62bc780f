// corvane-cli: the dialog's commands from a shell, for scripts and batches of
// badges. It uses the same card manager, parser, badge writer, ATR parser and
// runner texts as the dialog.
#include <cstdio>
#include <string>

#include "base/message_box.h"
#include "cli/cli.h"
#include "res/version.h"

using namespace cli;

int main(int argc, char** argv) {
  // The card manager's message boxes become lines on standard error.
  ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) -> int { return ui::IDOK; });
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
      {"readers", "j", CmdReaders}, {"write", "rwvdlj", CmdWrite}, {"batch", "rwvHflDj", CmdBatch},
      {"apdu", "rsj", CmdApdu},     {"reset", "rj", CmdReset},     {"atr", "", CmdAtr},
      {"read", "rwj", CmdRead},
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
  fprintf(stderr, "corvane-cli: unknown command \"%s\"\n%s", cmd.c_str(), kToolHelp);
  return kUsage;
}
