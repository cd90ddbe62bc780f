// corvane-cli shell and watch against the private pcscd and the virtual tag:
// at a terminal as a person types, and through pipes as a program talks to
// them, each answer awaited before the next line goes in.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/cli/json_lines.h"
#include "tests/cli/session.h"
#include "tests/support/vtag_client.h"

namespace {

const std::string kUid = "04123456789ABC";
const std::string kAtr = "3B8F8001804F0CA0000003060300030000000068";
const std::string kCard = "MIFARE Ultralight / NTAG (Type 2)";

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override { tag.Cmd("fill 0 AA"); }
  VTag tag;
};

TEST_F(Sessions, ShellAtATerminalEditsRecallsAndAnswersEachLine) {
  const std::string prompt = VTag::ReaderName(0) + "> ";
  Session s(Session::On::kTerminal, {"shell"});
  ASSERT_TRUE(s.Expect(prompt)) << s.Seen();
  struct Step {
    std::string keys, answer;
  } steps[] = {
      {"FFCA000000\r", "\n" + kUid + "(9000)\n"},
      {"00 A4 04 00 00\r", "\n(6E00) (Class not supported)\n"},
      // Up arrow twice: the line before the last one.
      {"\x1b[A\x1b[A\r", "\n" + kUid + "(9000)\n"},
      // Ctrl-C drops what was typed; only the line after it is sent.
      {"FFCA\x03"
       "FFB0000001\r",
       "\n04(9000)\n"},
      {"reset\r", "\n" + kAtr + " (T=1). Card: " + kCard + "."},
      {"FFB0000404 # exp: AAAAAAAA\r", "\nAAAAAAAA(9000)\n# exp: AAAAAAAA held.\n"},
      {"# exp: 6A82\r", "\n# exp: 6A82 not held.\n"},
      {"help\r", "\n  reset                      resets the card and shows its new ATR\n"},
  };
  for (const Step& step : steps) {
    s.Send(step.keys);
    ASSERT_TRUE(s.Expect(step.answer)) << step.keys << "\n" << s.Seen();
    ASSERT_TRUE(s.Expect(prompt)) << step.keys << "\n" << s.Seen();
  }
  EXPECT_EQ(s.Seen().find("odd number"), std::string::npos) << s.Seen();
  s.Send("\x04");  // Ctrl-D
  EXPECT_EQ(s.Wait(), 1) << "6E00 and an expectation that did not hold";
}

// A program on the other end of the pipes: no prompt, and each line is
// answered before the next one is even written.
TEST_F(Sessions, ShellFromAPipeAnswersEachLineAsItComes) {
  struct Line {
    std::string in, out, err;  // what comes on standard output, or else on standard error
  } lines[] = {
      {"FFCA000000", kUid + "(9000)\n", ""},
      {"# a comment\n\nFF B0 00 04 04 // page 4", "AAAAAAAA(9000)\n", ""},
      {"FFCA000000;FFB0000404 # exp: AAAAAAAA",
       kUid + "(9000)\nAAAAAAAA(9000)\n# exp: AAAAAAAA held.\n", ""},
      {"# exp: 9000", "# exp: 9000 held.\n", ""},
      {"FFB000FF04", "(6A82) (File or address not found)\n", ""},
      {"# exp: 6A82", "# exp: 6A82 held.\n", ""},
      {"FFCA000000 # exp: 6A82", kUid + "(9000)\n# exp: 6A82 not held.\n", ""},
      {"hello", "", "\"hello\" is no APDU and no command"},
      {"FFCA0;FFCA000000", "", "odd number of hex digits (5); nothing of the line was sent"},
      {"FFCA", "", "shorter than the 4-byte header"},
      {"#exp: 9000", "", "\"#exp: 9000\" is taken as a comment"},
      {"FFCA000000 # exp: 90O0", "", "an expected response is hex byte pairs"},
  };
  Session s(Session::On::kPipes, {"shell", "-q"});
  std::string answers;
  for (const Line& l : lines) {
    s.Send(l.in + "\n");
    if (!l.out.empty()) {
      ASSERT_TRUE(s.Expect(l.out)) << l.in << "\n" << s.Seen() << s.Err();
      answers += l.out;
    } else {
      ASSERT_TRUE(s.ExpectErr(l.err)) << l.in << "\n" << s.Err();
    }
  }
  s.CloseInput();
  EXPECT_EQ(s.Wait(), 1);
  // Nothing but the answers: no prompt, no notes with -q.
  EXPECT_EQ(s.Seen(), answers);
}

TEST_F(Sessions, ShellExitStatusAndJson) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int rc;
  } cases[] = {
      {{"shell"}, "FFCA000000 # exp: 9000\nreset\n# exp: " + kUid + "9000\n", 0},
      {{"shell"}, "FFCA000000\nquit\nFFB000FF04\n", 0},  // nothing after quit is read
      {{"shell"}, "", 0},
      {{"shell"}, "FFB000FF04\n", 1},
      {{"shell", "-r", "1"}, "FFCA000000\n", 1},  // no tag there
      {{"shell", "-r", "9"}, "FFCA000000\n", 2},
      {{"shell", "extra"}, "", 2},
  };
  for (const Case& c : cases) {
    Session s(Session::On::kPipes, c.args);
    s.Send(c.input);
    s.CloseInput();
    EXPECT_EQ(s.Wait(), c.rc) << c.input << s.Err();
  }

  Session j(Session::On::kPipes, {"shell", "--json"});
  j.Send("FFCA000000 # exp: 9000\n");
  ASSERT_TRUE(j.Expect("}\n")) << j.Seen();
  j.Send("# exp: 6A82\n");
  ASSERT_TRUE(j.Expect("}\n")) << j.Seen();
  j.Send("reset\n");
  ASSERT_TRUE(j.Expect("}\n")) << j.Seen();
  j.Send("bogus\n");
  ASSERT_TRUE(j.Expect("}\n")) << j.Seen();
  j.CloseInput();
  EXPECT_EQ(j.Wait(), 1);
  const std::vector<QJsonObject> o = JsonLines(j.Seen());
  ASSERT_EQ(o.size(), 4u) << j.Seen();
  EXPECT_EQ(o[0].value("response").toString().toStdString(), kUid);
  EXPECT_EQ(o[0].value("sw").toString(), "9000");
  EXPECT_EQ(o[0].value("expected").toString(), "9000");
  EXPECT_TRUE(o[0].value("ok").toBool());
  EXPECT_EQ(o[1].value("index").toInt(), 1);
  EXPECT_EQ(o[1].value("expected").toString(), "6A82");
  EXPECT_FALSE(o[1].value("ok").toBool());
  EXPECT_EQ(o[2].value("atr").toString().toStdString(), kAtr);
  EXPECT_TRUE(o[3].value("error").toString().contains("\"bogus\" is no APDU"));
}

// An APDU that went to the card and got no answer may have been carried out:
// it is said to be sent, and only one that never went out is "not sent".
TEST_F(Sessions, ApduWithoutAnAnswerIsSentOneNeverSentIsNot) {
  const std::string noAnswer =
      "APDU 2 (FFB0000404) was sent and got no answer (the card may have carried it out): The "
      "card gave no answer to FFB0000404.";
  struct Case {
    std::vector<std::string> args;
    std::string input;  // "" when the tag leaves mid-exchange; else the tag is lifted first
    std::string out;    // a part of standard output
  } cases[] = {
      {{"apdu", "FFCA000000;FFB0000404"}, "", noAnswer + "\n"},
      {{"apdu", "--json", "FFCA000000;FFB0000404"},
       "",
       "{\"index\": 2, \"apdu\": \"FFB0000404\", \"sent\": true, \"response\": \"\", \"sw\": "
       "null, \"meaning\": null, \"expected\": null, \"ok\": false, \"message\": \"" +
           noAnswer + "\"}\n"},
      {{"shell", "--json"},
       "",
       "\"message\": \"APDU 2 (FFB0000404): expected 9000, but no answer came.\"}"},
      // Lifted at the step before APDU 2: it never goes out.
      {{"apdu", "--step", "FFCA000000;FFB0000404"},
       "\n",
       "APDU 2 (FFB0000404) was not sent: SCardTransmit.Error(0x80100069): FFB0000404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    if (c.input.empty()) tag.Cmd("drop 0 1");  // one answer, then gone mid-exchange
    Session s(Session::On::kPipes, c.args);
    if (c.args[0] == "shell") s.Send("FFCA000000;FFB0000404\n# exp: 9000\n");
    if (!c.input.empty()) {
      ASSERT_TRUE(s.Expect("#-- (none).")) << s.Seen() << s.Err();
      tag.Lift(0);
      s.Send(c.input);
    }
    s.CloseInput();
    EXPECT_EQ(s.Wait(), 1) << s.Err();
    EXPECT_NE(s.Seen().find(c.out), std::string::npos) << s.Seen();
    ASSERT_TRUE(VTag::WaitPresent(0, false));
    tag.Place(0);
  }
}

// The tag lifted between lines is said; the next line connects to the one
// laid there. A SIGINT at the prompt ends the shell with its status.
TEST_F(Sessions, ShellFollowsALiftedTagAndEndsOnSigint) {
  const std::string prompt = VTag::ReaderName(0) + "> ";
  Session s(Session::On::kTerminal, {"shell"});
  ASSERT_TRUE(s.Expect(prompt)) << s.Seen();
  s.Send("FFCA000000\r");
  ASSERT_TRUE(s.Expect(kUid + "(9000)\n" + prompt)) << s.Seen();
  tag.Lift(0);
  s.Send("FFCA000000\r");
  ASSERT_TRUE(s.Expect("The tag was lifted from " + VTag::ReaderName(0) + ".\n")) << s.Seen();
  ASSERT_TRUE(s.Expect("no tag on " + VTag::ReaderName(0) + ": nothing was sent.\n" + prompt))
      << s.Seen();
  tag.Cmd("uid 0 04A1B2C3D4E5F6");
  tag.Place(0);
  s.Send("FFCA000000\r");
  ASSERT_TRUE(s.Expect("Connected to the tag on " + VTag::ReaderName(0) + " (ATR " + kAtr + ")"))
      << s.Seen();
  ASSERT_TRUE(s.Expect("04A1B2C3D4E5F6(9000)\n" + prompt)) << s.Seen();
  kill(s.Pid(), SIGINT);
  EXPECT_EQ(s.Wait(), 1) << "the line without a tag failed";
}

// Through a pipe, as JSON: what lies there at the start, then tags, the
// service and readers as they change, each line as it happens.
TEST_F(Sessions, WatchReportsEachEventAsItHappens) {
  const std::string r0 = "\"reader\": \"" + VTag::ReaderName(0) + "\"";
  Session w(Session::On::kPipes, {"watch", "--json"});
  struct Step {
    std::function<void()> act;
    std::vector<std::string> lines;  // parts of the lines that follow, in order
  } steps[] = {
      {[] {},
       {"\"event\": \"reader-present\", " + r0,
        "\"event\": \"tag-present\", " + r0 + ", \"uid\": \"" + kUid + "\", \"atr\": \"" + kAtr +
            "\", \"card\": \"" + kCard + "\"",
        "\"event\": \"reader-present\", \"reader\": \"" + VTag::ReaderName(1) + "\""}},
      {[&] { tag.Lift(0); }, {"\"event\": \"tag-lifted\", " + r0 + ", \"uid\": \"" + kUid + "\"}"}},
      {[&] {
         tag.Cmd("uid 0 04A1B2C3D4E5F6");
         tag.Place(0);
       },
       {"\"event\": \"tag-laid\", " + r0 + ", \"uid\": \"04A1B2C3D4E5F6\", \"atr\": \"" + kAtr}},
      {[] {
         VTag::PlugReaders(true);
         VTag::HoldService(true);
       },
       {"\"event\": \"service-gone\", \"code\": \"0x8010001D\""}},
      {[] { VTag::HoldService(false); },
       {"\"event\": \"service-back\"",
        "\"event\": \"reader-plugged\", \"reader\": \"Corvane Plugged PCD 00 00\""}},
      {[] {
         VTag::PlugReaders(false);
         VTag::HoldService(true);
         VTag::HoldService(false);
       },
       {"\"event\": \"reader-unplugged\", \"reader\": \"Corvane Plugged PCD 00 00\""}},
  };
  for (const Step& step : steps) {
    step.act();
    for (const std::string& line : step.lines)
      ASSERT_TRUE(w.Expect(line, 15000)) << line << "\n" << w.Seen() << w.Err();
  }
  kill(w.Pid(), SIGINT);
  EXPECT_EQ(w.Wait(), 0) << w.Err();
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4})");
  for (const QJsonObject& o : JsonLines(w.Seen()))
    EXPECT_TRUE(std::regex_match(o.value("time").toString().toStdString(), time)) << w.Seen();
}

// A pipe's reader that has what it wants (head -1) ends the watch and the
// shell at their next line, quietly and with their status, as a shell
// expects of such a pipe.
TEST_F(Sessions, APipesReaderThatGoesEndsTheRunQuietly) {
  Session w(Session::On::kPipes, {"watch"});
  ASSERT_TRUE(w.Expect(" tag present on ")) << w.Seen();
  w.CloseOutput();
  tag.Lift(0);
  EXPECT_EQ(w.Wait(), 0);
  EXPECT_EQ(w.Err(), "");

  tag.Place(0);
  Session s(Session::On::kPipes, {"shell", "-q"});
  s.Send("FFCA000000\n");
  ASSERT_TRUE(s.Expect(kUid + "(9000)\n")) << s.Seen() << s.Err();
  s.CloseOutput();
  s.Send("FFCA000000\n");
  s.CloseInput();
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(s.Err(), "");
}

// At a terminal, in words; Ctrl-C typed there ends the watch with status 0.
TEST_F(Sessions, WatchAtATerminalEndsOnCtrlC) {
  Session w(Session::On::kTerminal, {"watch"});
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} )");
  ASSERT_TRUE(w.Expect(" tag present on " + VTag::ReaderName(0) + ": UID " + kUid + ", ATR " +
                       kAtr + ", " + kCard + "\n"))
      << w.Seen();
  tag.Lift(0);
  ASSERT_TRUE(w.Expect(" tag lifted from " + VTag::ReaderName(0) + " (UID " + kUid + ")\n"))
      << w.Seen();
  w.Send("\x03");
  EXPECT_EQ(w.Wait(), 0) << w.Seen();
  std::istringstream lines(w.Seen());
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("^C", 0) == 0) continue;  // the terminal's echo of the key
    EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous)) << line;
    ++n;
  }
  EXPECT_GE(n, 4) << w.Seen();
}

}  // namespace
