// corvane-cli: the dialog's commands from a shell, for scripts and batches of
// badges. It uses the same card manager, parser, badge writer, ATR parser and
// runner texts as the dialog.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "res/version.h"
#include "scard/card_session.h"

using namespace cli;

namespace {

// A command's card work runs on a card session, as the dialog's and the
// desk's do; this thread waits for its end on the session's queue.
int OnSession(const std::function<int()>& command) {
  scard::BlockingQueue queue;
  int status = kOk;
  bool done = false;
  scard::CardSession session(queue.poster());
  session.Submit([&] {
    const int rc = command();
    session.Post([&, rc] {
      status = rc;
      done = true;
    });
  });
  queue.RunUntil([&] { return done; });
  return status;
}

// Output that did not go out (a full disk) fails the run, so a script never
// takes a cut or empty file for the result. A reader that closed the pipe
// (head) is how pipes end, as a shell expects, and is not told.
int Finish(int status) {
  const int failure = OutputFailure();
  if (failure == 0 || failure == EPIPE || (failure < 0 && console::OutputIsPipe())) return status;
  const std::string why = failure > 0 ? std::string(": ") + strerror(failure) : "";
  fprintf(stderr, "corvane-cli: standard output could not be written%s.\n", why.c_str());
  return status == kOk ? kUsage : status;
}

int Run(int argc, char** argv) {
  console::Start(&argc, &argv);
  // The card manager's message boxes become lines on standard error.
  ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) -> int { return ui::IDOK; });
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The build asks for the lists of its shell completion, made from the
  // option table; no user types this.
  if (words.size() == 1 && words[0] == "--bash-completion-lists") {
    fputs(opts::BashLists().c_str(), stdout);
    return kOk;
  }
  // --json anywhere: a usage error is a JSON object too.
  for (const std::string& w : words) {
    if (w == "--") break;
    if (w == "--json") g_json = true;
  }
  if (words.empty()) {
    fputs(HelpFor("").c_str(), stderr);
    return kUsage;
  }
  opts::Parsed parsed;
  std::string err = opts::ParseCommandLine(words, &parsed);
  Options o;
  // The options before a bad one count (--help among them), as the values
  // that come first are checked first.
  if (std::string bad = ApplyOptions(parsed, &o); !bad.empty()) err = bad;
  if (o.json) g_json = true;
  const std::string& cmd = parsed.command;
  if (cmd == "help" || (cmd.empty() && o.help)) {
    fputs(HelpFor("").c_str(), stdout);
    return kOk;
  }
  if (cmd.empty()) {
    if (!err.empty()) return Usage("", err);
    if (o.version) {
      printf("corvane-cli %s\n", res::kVersion);
      return kOk;
    }
    return Usage("", "a command is needed");
  }
  const opts::Command* c = opts::FindCommand(cmd);
  if (!c) return Usage("", "unknown command \"" + cmd + "\"");
  if (o.help) {
    fputs(HelpFor(cmd).c_str(), stdout);
    return kOk;
  }
  if (!err.empty()) return Usage(cmd, err);
  switch (c->where) {
    case opts::kReaders:
      return CmdReaders(o);
    case opts::kWrite:
      return OnSession([&] { return CmdWrite(o); });
    case opts::kBatch:
      return OnSession([&] { return CmdBatch(o); });
    case opts::kRead:
      return CmdRead(o);
    case opts::kApdu:
      return OnSession([&] { return CmdApdu(o); });
    case opts::kReset:
      return CmdReset(o);
    case opts::kAtr:
      return CmdAtr(o);
    case opts::kShell:
      return CmdShell(o);
    case opts::kWatch:
      return CmdWatch(o);
    default:
      return Usage("", "unknown command \"" + cmd + "\"");
  }
}

}  // namespace

int main(int argc, char** argv) { return Finish(Run(argc, argv)); }
