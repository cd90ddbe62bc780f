// corvane-cli shell: an APDU shell on one reader for card developers. The
// card is connected once and kept; each line is answered as soon as it is
// read, from a terminal (with line editing and history) or from a pipe.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apdu/apdu_processer.h"
#include "apdu/apdu_run.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "cli/line_input.h"
#include "scard/card_monitor.h"
#include "scard/card_name.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

const char kLines[] =
    "Lines the shell takes:\n"
    "  00A4040007A0000002471001   an APDU in hex (blanks allowed), sent to the card\n"
    "  FFCA000000; FFB0000404     a ';' list, answered one APDU after another\n"
    "  FFCA000000 # exp: 9000     an APDU and the response expected: the status word,\n"
    "                             the response data, or both; the answer says whether\n"
    "                             it held\n"
    "  # exp: 9000                checks the last answer\n"
    "  reset                      resets the card and shows its new ATR\n"
    "  # ...  // ...              comments; blank lines are skipped\n"
    "  help                       this text\n"
    "  quit, exit, Ctrl-D         ends the shell\n"
    "Ctrl-C clears the line. History stays in this session.\n";

constexpr size_t kMaxLine = 64 * 1024;  // a longer line is refused, not read whole

void OnSignal(int sig) {
  g_signal = sig;
  g_stop = 1;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A line cut into its APDU text and its "# exp:" tail; comments dropped.
struct Line {
  std::string text;      // APDUs, a list or a word
  bool expects = false;  // "# exp:" was there
  std::string expect;    // what follows it
  std::string misspelt;  // a comment that looks like an expectation
};

Line Split(const std::string& raw) {
  Line l;
  std::string s = raw;
  const size_t hash = s.find('#'), slashes = s.find("//");
  if (hash != std::string::npos && (slashes == std::string::npos || hash < slashes)) {
    std::string tail = s.substr(hash);
    s.resize(hash);
    if (tail.rfind("# exp:", 0) == 0) {
      l.expects = true;
      tail = tail.substr(6);
      if (size_t c = tail.find("//"); c != std::string::npos) tail.resize(c);
      l.expect = Trim(tail);
    } else {
      // As the script parser says it: "#exp:" is a comment, not an expectation.
      std::string word = Lower(Trim(tail.substr(1)));
      if (word.rfind("exp", 0) == 0 && word.find(':') != std::string::npos) l.misspelt = Trim(tail);
    }
  } else if (slashes != std::string::npos) {
    s.resize(slashes);
  }
  l.text = Trim(s);
  return l;
}

bool IsHexOrBlank(const std::string& s) {
  return s.find_first_not_of("0123456789abcdefABCDEF \t") == std::string::npos;
}

// Expected response text: hex pairs, blanks between them allowed; upper case without blanks.
bool ExpectText(const std::string& in, std::string* out) {
  out->clear();
  for (char c : in) {
    if (c == ' ' || c == '\t') continue;
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
    *out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return !out->empty() && out->size() % 2 == 0;
}

// Reads lines from a pipe or a file, one at a time, so each is answered
// before the next is read.
class PlainReader {
 public:
  // False at the end of input or on a signal. A line longer than kMaxLine is
  // read to its end but not kept (`tooLong`).
  bool Read(std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    for (;;) {
      const size_t end = m_buffer.find('\n');
      const size_t take = end == std::string::npos ? m_buffer.size() : end;
      if (line->size() + take <= kMaxLine)
        line->append(m_buffer, 0, take);
      else
        *tooLong = true;
      m_buffer.erase(0, end == std::string::npos ? take : end + 1);
      if (end != std::string::npos) break;
      if (!WaitInput()) return false;
      char chunk[4096];
      const long n = ReadInput(chunk, sizeof chunk);
      if (n <= 0) {
        // A last line without its end counts too.
        if (line->empty() && !*tooLong) return false;
        break;
      }
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

 private:
  std::string m_buffer;
};

class Shell {
 public:
  Shell(CSCardmgr& m, const std::string& reader, bool json)
      : m_(m), m_reader(reader), m_json(json) {}

  int Status() const { return m_status; }

  // A line that could not be done: said, and the shell ends with status 1.
  void Fail(const std::string& why) {
    m_status = kFailed;
    Error(kFailed, "corvane-cli shell: " + why + ".");
  }

  // At the start: the tag there is connected. None, or one another program
  // keeps, is no failed line: the next line tries again.
  void Open() {
    std::string why;
    if (!Present())
      Progress("No tag on %s yet: lay one; the next APDU connects.\n", ShowText(m_reader).c_str());
    else if (!Connect(&why))
      fprintf(stderr, "corvane-cli shell: %s; the next APDU tries again.\n", ShowText(why).c_str());
  }

  // Answers one line; false when it ends the shell.
  bool Answer(const std::string& raw) {
    const Line l = Split(raw);
    if (!l.misspelt.empty())
      Note("\"" + l.misspelt +
           "\" is taken as a comment: an expected response is written \"# exp: \"");
    const std::string word = Lower(l.text);
    if (word == "quit" || word == "exit") return false;
    if (word == "help" || word == "?") {
      if (m_json)
        printf("{\"help\": %s}\n", JsonString(kLines).c_str());
      else
        fputs(kLines, stdout);
    } else if (l.text.empty()) {
      if (l.expects) Check(l.expect);
    } else if (l.expects && word == "reset") {
      Fail("an expected response follows an APDU, not a reset");
    } else if (word == "reset") {
      if (Ready() && PrintReset(m_, m_reader, m_json) != kOk) MarkFailed();
    } else {
      Send(l);
    }
    FlushOutput();
    return true;
  }

 private:
  void Note(const std::string& text) {
    fprintf(stderr, "corvane-cli: note: %s.\n", ShowText(text).c_str());
  }

  // A tag lies on the reader (the service and the reader answer).
  bool Present() {
    for (int tries = 0; tries < 2; ++tries) {
      if (!m_.HasContext() && !m_.ListReaders(false)) break;
      const scard::ReaderView v = scard::Look(m_.context(), m_reader);
      if (v.state != 0) return v.CardPresent();
      // A context from before a restart of the service, or a reader that
      // went: look again with a new one.
      (void)m_.TakeContext();
    }
    return false;
  }

  // False with `why` when the tag could not be had within 30 seconds.
  bool Connect(std::string* why) {
    scard::CardMonitor monitor;
    int32_t failure = 0;
    if (AwaitCard(m_, monitor, m_reader, 30, false, &failure) != scard::CardWait::kReady) {
      *why = g_stop ? "stopped: nothing was sent"
                    : scard::NoTagText(m_reader, 30, failure, "nothing was sent");
      if (!why->empty() && why->back() == '.') why->pop_back();
      return false;
    }
    scard::CardStatus status;
    const std::string atr = m_.card().Status(&status) ? scard::Hex(status.atr) : "";
    Progress("Connected to the tag on %s (ATR %s).%s\n", m_reader.c_str(), atr.c_str(),
             scard::CardSentences(atr.c_str()).c_str());
    return true;
  }

  // The tag connected, or connected again when it was lifted or the
  // connection was lost since the last line. Says why when it cannot be.
  bool Ready() {
    if (m_.HasCard()) {
      if (m_.ConnectedState() != 0) return true;
      const int32_t why = m_.m_lResult;
      scard::Context ctx = m_.TakeContext();
      if (ctx.valid() && !scard::ServiceGone(why)) m_.AdoptContext(std::move(ctx));
      if (why == static_cast<int32_t>(SCARD_W_REMOVED_CARD))
        fprintf(stderr, "The tag was lifted from %s.\n", ShowText(m_reader).c_str());
      else
        fprintf(
            stderr, "%s.\n",
            ShowText(WithResultText("The connection to the tag on " + m_reader + " was lost", why))
                .c_str());
    }
    if (!Present()) {
      Fail(m_.HasContext()
               ? "no tag on " + m_reader + ": nothing was sent"
               : WithResultText("the reader " + m_reader + " cannot be reached", m_.m_lResult) +
                     ": nothing was sent");
      return false;
    }
    std::string why;
    if (Connect(&why)) return true;
    Fail(why);
    return false;
  }

  // A failure already said (a reset that failed).
  void MarkFailed() { m_status = kFailed; }

  // A "# exp:" line: checks the last answer.
  void Check(const std::string& text) {
    std::string want;
    if (!ExpectText(text, &want))
      return Fail("an expected response is hex byte pairs: \"" + text + "\"");
    if (!m_hasLast) return Fail("# exp: " + want + " checks the last answer, and none came yet");
    const bool held = apdu::ExpectMet(want.c_str(), m_last);
    std::string problem;
    if (!held) {
      char sw[8];
      snprintf(sw, sizeof sw, "%04X", m_last.statusWord);
      problem = "APDU " + std::to_string(m_count) + " (" + m_lastApdu + "): expected " + want +
                (m_last.sent          ? ", got " + m_last.response + sw
                 : m_last.transmitted ? ", but no answer came"
                                      : ", but it was not sent") +
                ".";
      m_status = kFailed;
    }
    if (m_json)
      printf("{\"index\": %zu, \"apdu\": %s, \"expected\": %s, \"ok\": %s, \"message\": %s}\n",
             m_count, JsonString(m_lastApdu).c_str(), JsonString(want).c_str(),
             held ? "true" : "false", JsonString(problem).c_str());
    else
      printf("# exp: %s %s.\n", ShowText(want).c_str(), held ? "held" : "not held");
  }

  void Send(const Line& l) {
    // Every piece must be hex or "reset": a word is no APDU.
    for (size_t at = 0; at <= l.text.size();) {
      size_t semi = l.text.find(';', at);
      if (semi == std::string::npos) semi = l.text.size();
      const std::string piece = Trim(l.text.substr(at, semi - at));
      if (!IsHexOrBlank(piece) && Lower(piece) != "reset")
        return Fail("\"" + piece + "\" is no APDU and no command (help lists the lines)");
      at = semi + 1;
    }
    std::string want;
    if (l.expects && !ExpectText(l.expect, &want))
      return Fail("an expected response is hex byte pairs: \"" + l.expect + "\"");
    if (l.text.size() >= static_cast<size_t>(apdu::kApduTextSize))
      return Fail("a line holds at most " + std::to_string(apdu::kApduTextSize - 1) +
                  " characters of APDUs");
    CApduProcesser parser;
    const std::string refused = apdu::ParseApduText(l.text, parser);
    if (!refused.empty()) return Fail(refused);
    // A list goes whole or not at all: later APDUs may rely on earlier ones.
    if (!parser.Notes().empty())
      return Fail(parser.Notes().front() + "; nothing of the line was sent");
    for (int i = 0; i < parser.GetCount(); ++i)
      if (strlen(parser.GetApdu(i)) < 8)
        return Fail("\"" + std::string(parser.GetApdu(i)) +
                    "\" is shorter than the 4-byte header CLA INS P1 P2; nothing of the line was "
                    "sent");
    if (l.expects && parser.GetCount() == 0)
      return Fail("an expected response follows an APDU, not a reset");
    if (!Ready()) return;
    const std::vector<int>& resets = parser.Resets();
    size_t nextReset = 0;
    for (int i = 0; i <= parser.GetCount(); ++i) {
      for (; nextReset < resets.size() && resets[nextReset] == i; ++nextReset)
        if (PrintReset(m_, m_reader, m_json) != kOk) return MarkFailed();
      if (i == parser.GetCount()) break;
      const std::string apdu = parser.GetApdu(i);
      const apdu::ApduSend s = apdu::SendApdu(m_, apdu.c_str());
      ++m_count;
      m_hasLast = true;
      m_last = s;
      m_lastApdu = apdu;
      const char* expect = l.expects && i == parser.GetCount() - 1 ? want.c_str() : nullptr;
      const std::string problem = ApduProblem(m_count, apdu, expect, s);
      if (!problem.empty()) m_status = kFailed;
      if (m_json) {
        printf("%s\n", ApduAnswerJson(m_count, apdu, s, expect, problem).c_str());
      } else {
        printf("%s\n", ShowText(ApduAnswerText(s)).c_str());
        if (expect)
          printf("# exp: %s %s.\n", ShowText(expect).c_str(),
                 apdu::ExpectMet(expect, s) ? "held" : "not held");
      }
      FlushOutput();
      if (!s.sent) return;  // the rest of the list waits for the tag
    }
  }

  CSCardmgr& m_;
  std::string m_reader;
  bool m_json;
  int m_status = kOk;
  size_t m_count = 0;  // APDUs sent in this session
  bool m_hasLast = false;
  apdu::ApduSend m_last;
  std::string m_lastApdu;
};

}  // namespace

int CmdShell(const Options& o) {
  if (!o.args.empty()) return Usage("shell", "no arguments are taken");
  CSCardmgr m;
  int index = 0;
  if (int r = SelectReader(m, o.reader, &index)) return r;
  const std::string reader = m.m_arrReaders[index].szName;
  console::CatchSignals(OnSignal, true);

  Shell shell(m, reader, o.json);
  const bool terminal = console::InputIsTerminal();
  if (terminal && !o.json) Progress("Type help for the lines the shell takes.\n");
  shell.Open();
  std::string noEditing;
  std::unique_ptr<LineEditor> editor =
      terminal ? OpenLineEditor(reader + "> ", &noEditing) : nullptr;
  if (terminal && !editor)
    Progress("No line editing (%s): lines are read as typed.\n", ShowText(noEditing).c_str());
  if (editor) {
    std::string line;
    for (;;) {
      // Ctrl-C while a line ran stopped that line; at the prompt it is a key.
      if (g_signal == SIGINT) {
        g_signal = 0;
        g_stop = 0;
      }
      if (g_signal) break;
      if (!editor->Read(&line)) {
        // Ctrl-D leaves the cursor behind the prompt.
        if (!g_signal) fputs("\n", console::OutputIsTerminal() ? stdout : stderr);
        break;
      }
      if (!shell.Answer(line)) break;
    }
  } else {
    PlainReader input;
    std::string line;
    bool tooLong = false;
    while (input.Read(&line, &tooLong)) {
      if (tooLong) {
        shell.Fail("a line holds at most " + std::to_string(kMaxLine) + " bytes; it was not sent");
        continue;
      }
      if (!shell.Answer(line) || g_stop) break;
    }
  }
  return shell.Status();
}

}  // namespace cli
