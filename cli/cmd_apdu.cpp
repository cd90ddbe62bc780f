#include <cstdio>

#include "apdu/apdu_processer.h"
#include "apdu/apdu_run.h"
#include "cli/cli.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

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
    while ((c = getchar()) != EOF && c != '\n') {
    }
    return true;
  }

 private:
  bool m_step;
};

bool Accepted(int sw) { return (sw >> 8) == 0x90 || (sw >> 8) == 0x61; }

}  // namespace

int CmdApdu(const Options& o) {
  if (o.args.size() != 1) return Usage("apdu", "one APDU text or script file is needed");
  CApduProcesser parser;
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
  return all && Accepted(last.statusWord) ? kOk : kFailed;
}

}  // namespace cli
