#include <cctype>
#include <cstdio>
#include <cstring>

#include "apdu/apdu_processer.h"
#include "apdu/apdu_run.h"
#include "base/platform_file.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"
#include "scard/status_words.h"

namespace cli {

namespace {

// The batch trace to standard output; with --step, Enter continues.
class StdoutTrace : public apdu::ApduTrace {
 public:
  StdoutTrace(bool step, bool silent) : m_step(step), m_silent(silent) {}
  void Print(const std::string& text) override {
    if (m_silent) return;  // --json: the objects alone
    // Script text (notes, "# exp:" lines) is shown, never raw.
    fputs(ShowText(text, true).c_str(), stdout);
    // Only a step waits on the user, who must see the trace so far.
    if (m_step) FlushOutput();
  }
  bool WaitForKey() override {
    // Without a terminal to answer (end of input) the steps just run on.
    if (!m_step) return true;
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
    return true;
  }
  // Only a step on a terminal waits for a key.
  bool WaitsForKey() const override { return m_step && !m_silent && console::InputIsTerminal(); }
  void ResetDone(const std::string& atr, int32_t failure) override {
    resets.push_back({atr, failure});
  }

  struct Reset {
    std::string atr;
    int32_t failure;
  };
  std::vector<Reset> resets;  // in the script's order

 private:
  bool m_step, m_silent;
};

// Text that is meant as APDUs: hex, lists, comments and resets.
bool LooksLikeApduText(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text.find_first_not_of("0123456789abcdefABCDEF ;") == std::string::npos ||
         lower.find("//") != std::string::npos || lower.find('#') != std::string::npos ||
         lower.find("reset") != std::string::npos;
}

bool IsRegularFile(const std::string& path) { return platform::RegularFileSize(path) >= 0; }

// A failed send's words with the words of its PC/SC code, as a sentence.
std::string Words(const apdu::ApduSend& s) { return WithResultText(s.failure, s.result) + "."; }

// " (Class not supported)" for a status word other than 9000; "" for 9000 or
// one the table does not know.
std::string Meaning(int sw) {
  const std::string m = sw == 0x9000 ? "" : StatusWordMeaning(sw);
  return m.empty() ? "" : " (" + m + ")";
}

}  // namespace

bool ApduAccepted(int sw) { return (sw >> 8) == 0x90 || (sw >> 8) == 0x61; }

std::string ApduAnswerText(const apdu::ApduSend& s) {
  return s.sent ? s.text + Meaning(s.statusWord) : Words(s);
}

std::string ApduProblem(size_t index, const std::string& apdu, const char* expect,
                        const apdu::ApduSend& s) {
  char line[512];
  if (!s.sent) {
    // Gone out without an answer, a write may still have been done.
    snprintf(line, sizeof line,
             s.transmitted ? "APDU %zu (%s) was sent and got no answer (the card may have "
                             "carried it out): "
                           : "APDU %zu (%s) was not sent: ",
             index, apdu.c_str());
    return line + Words(s);
  }
  if (!ApduAccepted(s.statusWord)) {
    snprintf(line, sizeof line, "APDU %zu (%s) was answered %04X%s.", index, apdu.c_str(),
             s.statusWord, Meaning(s.statusWord).c_str());
    return line;
  }
  if (expect && !apdu::ExpectMet(expect, s)) {
    snprintf(line, sizeof line, "%04X.", s.statusWord);
    return "APDU " + std::to_string(index) + " (" + apdu + "): expected " + expect + ", got " +
           s.response + line;
  }
  return "";
}

std::string ApduAnswerJson(size_t index, const std::string& apdu, const apdu::ApduSend& s,
                           const char* expect, const std::string& problem) {
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", s.statusWord);
  return "{\"index\": " + std::to_string(index) + ", \"apdu\": " + JsonString(apdu) +
         ", \"sent\": " + (s.sent || s.transmitted ? "true" : "false") +
         ", \"response\": " + JsonString(s.response) +
         ", \"sw\": " + (s.sent ? "\"" + std::string(sw) + "\"" : "null") +
         ", \"meaning\": " + (s.sent ? JsonString(StatusWordMeaning(s.statusWord)) : "null") +
         ", \"expected\": " + (expect ? JsonString(expect) : "null") +
         ", \"ok\": " + (problem.empty() ? "true" : "false") +
         ", \"message\": " + JsonString(problem) + "}";
}

int CmdApdu(const Options& o) {
  if (o.args.size() != 1) return Usage("apdu", "one APDU text or script file is needed");
  const std::string& arg = o.args[0];
  CApduProcesser parser;
  // A file (or '-' for standard input) is a script; other text must be APDU
  // hex, or it names a file that is not there.
  if (arg == "-" || IsRegularFile(arg)) {
    std::string data, why;
    if (!ReadInput(arg, kMaxScriptBytes, "the script", &data, &why)) return Refuse("apdu", why);
    const std::string name = arg == "-" ? "the script on standard input" : ShowText(arg);
    if (data.empty()) return Refuse("apdu", name + " is empty");
    parser.ParseScript(data);  // fails only for an empty script
  } else {
    if (!LooksLikeApduText(arg)) return Refuse("apdu", "no such file: " + arg);
    std::string refused = apdu::ParseApduText(arg, parser);
    if (refused == apdu::kApduInvalidText)
      refused =
          "the APDU text is longer than " + std::to_string(apdu::kApduTextSize - 1) + " characters";
    if (!refused.empty()) return Refuse("apdu", refused);
  }
  // What is not sent is said. Without --lenient a text with a piece that
  // cannot be sent is not sent at all: in a write script, the APDUs after a
  // broken one may depend on it.
  for (const std::string& note : parser.Notes()) Note(note);
  if (parser.GetCount() == 0 && parser.Resets().empty())
    return Refuse("apdu", "there is no APDU to send");
  if (parser.Dropped() && !o.lenient)
    return Error(kFailed,
                 "corvane-cli apdu: nothing was sent, as a piece of the text cannot be sent "
                 "(--lenient sends the rest).");
  for (int i = 0; i < parser.GetCount(); ++i)
    if (strlen(parser.GetApdu(i)) < 8)
      return Refuse("apdu", "APDU " + std::to_string(i + 1) + " (" + parser.GetApdu(i) +
                                ") is shorter than the 4-byte header CLA INS P1 P2");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  if (int r = ConnectReader(m, index, o.wait)) return r;
  const int dropped = parser.Dropped() ? kFailed : kOk;
  if (parser.GetCount() == 1 && parser.Resets().empty() && !parser.GetExpect(0) && !o.json) {
    apdu::ApduSend s = apdu::SendApdu(m, parser.GetApdu(0));
    printf("%s\n", ApduAnswerText(s).c_str());
    return s.sent && ApduAccepted(s.statusWord) ? dropped : kFailed;
  }
  StdoutTrace trace(o.step, o.json);
  std::vector<apdu::ApduSend> sends;
  bool all = apdu::RunApduBatch(m, parser, o.step, trace, nullptr, &sends);
  if (!o.json) printf("\n");
  // Every APDU counts, and every expectation of the script.
  bool ok = all;
  // With --json each reset is an object too, in its place among the APDUs.
  size_t nextReset = 0;
  auto resetsBefore = [&](size_t apdu) {
    for (; nextReset < trace.resets.size() && parser.Resets()[nextReset] <= static_cast<int>(apdu);
         ++nextReset) {
      const StdoutTrace::Reset& r = trace.resets[nextReset];
      if (!o.json) continue;
      printf("{\"reset\": true, \"atr\": %s, \"ok\": %s, \"message\": %s}\n",
             r.failure ? "null" : JsonString(r.atr).c_str(), r.failure ? "false" : "true",
             JsonString(r.failure ? WithResultText("The card could not be reset", r.failure) + "."
                                  : "")
                 .c_str());
    }
  };
  for (size_t i = 0; i < sends.size(); ++i) {
    resetsBefore(i);
    const apdu::ApduSend& s = sends[i];
    const std::string apdu = parser.GetApdu(static_cast<int>(i));
    const char* expect = parser.GetExpect(static_cast<int>(i));
    const std::string problem = ApduProblem(i + 1, apdu, expect, s);
    if (!problem.empty()) ok = false;
    if (o.json)
      printf("%s\n", ApduAnswerJson(i + 1, apdu, s, expect, problem).c_str());
    else if (!problem.empty())
      printf("%s\n", ShowText(problem).c_str());
  }
  resetsBefore(sends.size());
  return ok ? dropped : kFailed;
}

}  // namespace cli
