// corvane-cli against the private pcscd and the virtual tag.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "desk/journal.h"
#include "desk/pg_store.h"
#include "scard/card_name.h"
#include "tests/cli/bash_pty.h"
#include "tests/cli/run_cli.h"
#include "tests/desk/pg_cluster.h"
#include "tests/support/vtag_client.h"

namespace {

// pcsc-tools' words for an ATR as JSON: a string, or null without the list.
std::string KnownAs(const std::string& atr) {
  std::string k = scard::AtrListDescription(atr), out = "\"";
  if (k.empty()) return "null";
  for (char c : k) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class CliRig : public ::testing::Test {
 protected:
  void SetUp() override {
    tag.Cmd("fill 0 AA");
    tag.Cmd("fill 1 AA");
  }
  std::vector<uint8_t> Mem(int slot, int page, size_t n) { return tag.Pages(slot, page, n); }
  // Takes the tag away and lays another one (another UID, blank pages).
  void Swap(int slot, const std::string& uid) { tag.Swap(slot, uid); }
  std::string Csv(const std::string& content) {
    std::string p = "/tmp/corvane-batch-" + std::to_string(getpid()) + ".csv";
    std::ofstream(p, std::ios::binary) << content;
    files.push_back(p);
    return p;
  }
  void TearDown() override {
    for (auto& f : files) remove(f.c_str());
  }
  VTag tag;
  std::vector<std::string> files;
};

TEST_F(CliRig, Readers) {
  CliRun r = Cli({"readers"});
  EXPECT_EQ(r.rc, 0) << r.Err();
  EXPECT_EQ(r.Out(),
            "0\t" + VTag::ReaderName(0) + "\tcard\n1\t" + VTag::ReaderName(1) + "\tno card\n");
  // -v names every PC/SC call with its code and words; without it, none.
  EXPECT_EQ(r.Err(), "");
  CliRun v = Cli({"readers", "-v"});
  EXPECT_NE(v.Err().find("SCardEstablishContext: 0x00000000 OK\nSCardListReaders: 0x00000000 OK\n"),
            std::string::npos)
      << v.Err();
  CliRun j = Cli({"readers", "--json"});
  EXPECT_EQ(j.Out(), "{\"index\": 0, \"name\": \"" + VTag::ReaderName(0) +
                         "\", \"card\": true}\n{\"index\": 1, \"name\": \"" + VTag::ReaderName(1) +
                         "\", \"card\": false}\n");
}

TEST_F(CliRig, WriteAndVerify) {
  CliRun r = Cli({"write", "--verify", "J\xC3\xB6rg", "Team", ""});
  EXPECT_EQ(r.rc, 0) << r.Err();
  EXPECT_EQ(r.Out(),
            "FFD60004042C4AC3B6 9000\n"
            "FFD600050472672C54 9000\n"
            "FFD600060465616D2C 9000\n"
            "FFD60007042CFE0000 9000\n"
            "verified 4 page(s)\n"
            "Badge written and verified: 4 page(s) from page 4.\n");
  EXPECT_EQ(Mem(0, 4, 16), Bytes("2C4AC3B672672C5465616D2C2CFE0000"));
}

// Greek and Cyrillic names go on in Latin letters, said in a note; an emoji
// beside them is still refused.
TEST_F(CliRig, NamesInOtherScriptsGoOnInLatinLetters) {
  CliRun r = Cli({"write", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0",  // Иванова
                  "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", "Staff"});  // Ελένη
  EXPECT_EQ(r.rc, 0) << r.Err();
  EXPECT_EQ(Mem(0, 4, 21), Bytes("2C4976616E6F76612C456C656E692C53746166662C"));
  EXPECT_NE(r.Err().find("note: line 1: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0"
                         " as Ivanova. line 2: \xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7 as Eleni."),
            std::string::npos)
      << r.Err();

  tag.Cmd("fill 0 AA");
  tag.Cmd("uid 0 04000000000001");
  // Αλέξανδρος; then Иван with an emoji, refused whole before any tag.
  std::string csv =
      Csv("\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB1\xCE\xBD\xCE\xB4\xCF\x81\xCE\xBF"
          "\xCF\x82,Team,x\n");
  CliRun b = Cli({"batch", "--wait", "5", csv});
  EXPECT_EQ(b.rc, 0) << b.Out() << b.Err();
  EXPECT_EQ(Mem(0, 4, 19),
            Bytes("2C416C6578616E64726F732C5465616D2C782C"));  // ",Alexandros,Team,x,"
  CliRun bad = Cli(
      {"batch", "--wait", "5", Csv("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xF0\x9F\x98\x80,Team,x\n")});
  EXPECT_EQ(bad.rc, 2);
  EXPECT_NE(bad.Err().find("line 1: column 1: \"\xF0\x9F\x98\x80\" has no badge code and no close "
                           "form"),
            std::string::npos)
      << bad.Err();
}

TEST_F(CliRig, WriteChoosesTheReaderByName) {
  tag.Place(1);
  CliRun r = Cli({"write", "-r", "pcd 00 01", "B", "", ""});
  EXPECT_EQ(r.rc, 0) << r.Err();
  EXPECT_EQ(Mem(1, 4, 8), Bytes("2C422C2C2CFE0000"));
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));

  CliRun amb = Cli({"write", "-r", "virtual", "B", "", ""});
  EXPECT_EQ(amb.rc, 2);
  EXPECT_NE(amb.Err().find("more than one reader name holds \"virtual\""), std::string::npos);
  // A wrong choice lists the readers there are.
  for (const char* wrong : {"7", "999999", "nosuch"}) {
    CliRun none = Cli({"write", "-r", wrong, "B", "", ""});
    EXPECT_EQ(none.rc, 2) << wrong;
    EXPECT_NE(none.Err().find("Readers:\n  0\t" + VTag::ReaderName(0) + "\n  1\t" +
                              VTag::ReaderName(1) + "\n"),
              std::string::npos)
        << none.Err();
  }
  // An empty name (a script's unset variable) is refused, never taken for
  // the first reader.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"write", "-r", "", "B", "", ""},
                                             {"write", "--reader=", "B", "", ""},
                                             {"-r", "", "read"}}) {
    CliRun empty = Cli(args);
    EXPECT_EQ(empty.rc, 2) << args[1] << empty.Out();
    EXPECT_NE(empty.Err().find(" is empty; it takes a reader's index"), std::string::npos)
        << empty.Err();
    EXPECT_EQ(empty.Out(), "");
  }
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));
  EXPECT_EQ(Cli({"write", "--reader=1", "--wait=2", "--", "B", "", ""}).rc, 0);
}

TEST_F(CliRig, WriteFailures) {
  CliRun wait = Cli({"write", "-r", "1", "--wait", "0.3", "x", "", ""});
  EXPECT_EQ(wait.rc, 1);
  EXPECT_NE(wait.Err().find("No tag came on " + VTag::ReaderName(1) +
                            " within 0.3 seconds: nothing was written."),
            std::string::npos)
      << wait.Err();

  tag.Cmd("limit 0 5");
  CliRun refused = Cli({"write", std::string(17, 'a'), "", ""});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_EQ(refused.Out(), "FFD60004042C616161 9000\nFFD600050461616161 6300\n");
  EXPECT_NE(refused.Err().find("Page 5 was not written: the tag answered 6300."), std::string::npos)
      << refused.Err();
}

// A script as a card developer writes one: comments stay off the card; a
// reset is traced; a piece that cannot be sent stops the whole script before
// its first APDU unless --lenient, which sends the rest.
TEST_F(CliRig, ApduScriptRules) {
  const std::string script = "/tmp/corvane-script-" + std::to_string(getpid()) + ".apdu";
  files.push_back(script);
  std::ofstream(script) << "# read the UID\nFFCA000000 // uid\nreset\nFFCA000000\n";
  CliRun ok = Cli({"apdu", script});
  EXPECT_EQ(ok.rc, 0) << ok.Err();
  EXPECT_EQ(ok.Out(),
            "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none)."
            "\n\n --> reset.\n <-- ATR 3B8F8001804F0CA0000003060300030000000068."
            "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none).\n");
  EXPECT_EQ(ok.Err(), "");
  CliRun typed = Cli({"apdu", "FFCA000000 // the UID"});
  EXPECT_EQ(typed.rc, 0) << typed.Err();
  EXPECT_EQ(typed.Out(), "04123456789ABC(9000)\n");

  const std::string refused =
      "corvane-cli apdu: nothing was sent, as a piece of the text cannot be sent (--lenient "
      "sends the rest).\n";
  const std::string longLine(1100, '0');
  struct Case {
    std::string script;
    bool lenient;
    int rc;
    std::string err;    // all of standard error
    std::string out;    // a part of standard output ("" for none at all)
    std::string page4;  // the tag's page 4 afterwards
  } cases[] = {
      {"FFD6000404DEADBEEF\nFFD60005040\n", false, 1,
       "corvane-cli: note: line 2: \"FFD60005040\" was not sent: it has an odd number of hex "
       "digits (11).\n" +
           refused,
       "", "AAAAAAAA"},
      {"FFD6000404DEADBEEF\nFFD60005040\n", true, 1,
       "corvane-cli: note: line 2: \"FFD60005040\" was not sent: it has an odd number of hex "
       "digits (11).\n",
       "(9000)", "DEADBEEF"},
      // An over-long line is one bad piece, not a bad file.
      {"FFD6000404DEADBEEF\n" + longLine + "\n", false, 1,
       "corvane-cli: note: line 2: it has 1100 characters, more than the 1024 a piece may have, "
       "and was not sent.\n" +
           refused,
       "", "AAAAAAAA"},
      {"# " + longLine + "\nFFD6000404DEADBEEF\n" + longLine + "\n", true, 1,
       "corvane-cli: note: line 3: it has 1100 characters, more than the 1024 a piece may have, "
       "and was not sent.\n",
       "(9000)", "DEADBEEF"},
      // An APDU and its expectation on one line: both count.
      {"FFD6000404CAFEF00D # exp: 9000\nFFB0000404\n# exp: CAFEF00D9000\n", false, 0, "",
       "#-- 9000.", "CAFEF00D"},
      {"FFD6000404CAFEF00D # exp: 6300\n", false, 1, "",
       "APDU 1 (FFD6000404CAFEF00D): expected 6300, got 9000.", "CAFEF00D"},
      // A comment's words stay off the card, a ';' in them too.
      {"# write page 4; then read it back\nFFD6000404DEADBEEF // face; bead\n", false, 0, "",
       "(9000)\n", "DEADBEEF"},
      // A response more than there are APDUs: a line was lost, nothing goes.
      {"FFD6000404CAFEF00D\n# exp: 9000\n# exp: 6300\n", false, 1,
       "corvane-cli: note: expected response 2 pairs with no APDU: the text has 1 APDU (an APDU "
       "line lost?).\n" +
           refused,
       "", "AAAAAAAA"},
  };
  for (const Case& c : cases) {
    tag.Cmd("fill 0 AA");
    std::ofstream(script, std::ios::trunc) << c.script;
    std::vector<std::string> args = {"apdu", script};
    if (c.lenient) args.insert(args.begin() + 1, "--lenient");
    CliRun r = Cli(args);
    const std::string name = c.script.substr(0, 40) + (c.lenient ? " --lenient" : "");
    EXPECT_EQ(r.rc, c.rc) << name;
    EXPECT_EQ(r.Err(), c.err) << name;
    if (c.out.empty())
      EXPECT_EQ(r.Out(), "") << name;
    else
      EXPECT_NE(r.Out().find(c.out), std::string::npos) << name << "\n" << r.Out();
    EXPECT_EQ(Mem(0, 4, 4), Bytes(c.page4)) << name;
  }
}

// The command line as a shell user meets it: options before the command,
// errors as JSON objects a JSON parser reads, and -v with the bytes.
TEST_F(CliRig, OptionsBeforeTheCommandJsonErrorsAndVerboseBytes) {
  CliRun before = Cli({"-q", "-r", "0", "apdu", "FFCA000000"});
  EXPECT_EQ(before.rc, 0) << before.Err();
  EXPECT_EQ(before.Out(), "04123456789ABC(9000)\n");

  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string error;  // what "error" holds, or a part of it
  } cases[] = {
      {{"--json", "apdu", "/nonexistent.apdu"}, 2, "no such file: /nonexistent.apdu"},
      {{"--json", "-r", "9", "read"}, 2, "there is no reader 9"},
      {{"read", "--json"}, 1, "The tag holds no badge: it does not begin with a comma."},
      {{"--json", "bogus"}, 2, "unknown command \"bogus\""},
      {{"write", "--json", "--wait=inf", "a", "b", "c"}, 2, "not a number of seconds"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args[1];
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out()), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << r.Out();
    ASSERT_TRUE(doc.isObject()) << r.Out();
    EXPECT_NE(doc.object().value("error").toString().toStdString().find(c.error), std::string::npos)
        << r.Out();
    EXPECT_EQ(r.Err(), "") << "nothing but the object: " << r.Err();
  }
  CliRun dry = Cli({"write", "--dry-run", "--json", "Anna", "Team", ""});
  QJsonDocument pages = QJsonDocument::fromJson(QByteArray::fromStdString(dry.Out()));
  EXPECT_EQ(pages.object().value("pages").toArray().size(), 3) << dry.Out();

  CliRun verbose = Cli({"apdu", "-v", "FFCA000000"});
  EXPECT_NE(
      verbose.Err().find("SCardTransmit: 0x00000000 OK\n  > FFCA000000\n  < 04123456789ABC9000\n"),
      std::string::npos)
      << verbose.Err();
}

// --wipe: a shorter badge leaves nothing of the longer one before it.
TEST_F(CliRig, WipeClearsWhatAnEarlierBadgeLeft) {
  ASSERT_EQ(Cli({"write", std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c')}).rc, 0);
  CliRun w = Cli({"write", "--wipe", "Bo", "", ""});
  EXPECT_EQ(w.rc, 0) << w.Err();
  EXPECT_NE(w.Out().find("Badge written and verified: 2 page(s) from page 4; pages 6 to 39 "
                         "cleared.\n"),
            std::string::npos)
      << w.Out();
  EXPECT_EQ(Mem(0, 4, 8), Bytes("2C426F2C2C2CFE00"));
  EXPECT_EQ(Mem(0, 6, 34 * 4), std::vector<uint8_t>(34 * 4, 0x00));
  EXPECT_EQ(Mem(0, 40, 4), Bytes("00000000")) << "the lock bytes stay as they were";
  // Without a container, the end of the data area is unknown: refused.
  tag.Cmd("page 0 3 00000000");
  CliRun none = Cli({"write", "--wipe", "Bo", "", ""});
  EXPECT_EQ(none.rc, 1);
  EXPECT_NE(none.Err().find("no capability container to tell where its data area ends"),
            std::string::npos)
      << none.Err();
}

TEST_F(CliRig, ApduSingleAndBatch) {
  CliRun one = Cli({"apdu", "FFCA000000"});
  EXPECT_EQ(one.rc, 0);
  EXPECT_EQ(one.Out(), "04123456789ABC(9000)\n");

  CliRun sw = Cli({"apdu", "00A4040000"});
  EXPECT_EQ(sw.rc, 1);
  EXPECT_EQ(sw.Out(), "(6E00) (Class not supported)\n");

  CliRun batch = Cli({"apdu", "FFCA000000;FFB0000001"});
  EXPECT_EQ(batch.rc, 0) << batch.Err();
  EXPECT_EQ(batch.Out(),
            "\n\n --> FFCA000000.\n <-- 04123456789ABC(9000).\n #-- (none)."
            "\n\n --> FFB0000001.\n <-- 04(9000).\n #-- (none).\n");
  // No key is awaited without a terminal, so none is asked for.

  CliRun noTag = Cli({"apdu", "-r", "1", "FFCA000000"});
  EXPECT_EQ(noTag.rc, 1);
  EXPECT_EQ(noTag.Err(), "There is no card on " + VTag::ReaderName(1) + ": nothing was sent.\n");
  CliRun noTagJson = Cli({"reset", "--json", "-r", "1"});
  EXPECT_EQ(noTagJson.rc, 1);
  EXPECT_EQ(noTagJson.Out(), "{\"error\": \"There is no card on " + VTag::ReaderName(1) +
                                 ": nothing was sent.\", \"status\": 1}\n");
  EXPECT_EQ(noTagJson.Err(), "");
}

TEST_F(CliRig, Reset) {
  CliRun r = Cli({"reset"});
  EXPECT_EQ(r.rc, 0) << r.Err();
  const std::string atr = "3B8F8001804F0CA0000003060300030000000068";
  EXPECT_EQ(r.Out(), atr + " (T=1)." + scard::CardSentences(atr) + "\n");
  EXPECT_EQ(r.Out().rfind(atr + " (T=1). Card: MIFARE Ultralight / NTAG (Type 2).", 0), 0u);
}

// A spreadsheet's UTF-16 export with its columns in another order and blank
// rows; a failed write tried again on the next tag; the failed file keeps the
// header.
TEST_F(CliRig, BatchColumnsByNameUtf16BlankRowsAndRetry) {
  const std::u16string text = u"Role,Last,First\r\nStaff,Ode,Zoe\r\n\r\n,,\r\nCrew,Kim,Lee\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text)
    utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  std::string csv = Csv(utf16);
  std::string failed = "/tmp/corvane-failed-h-" + std::to_string(getpid()) + ".csv";
  files.push_back(failed);
  // Rows of an earlier run left in the failed file: once every row is
  // written it holds none of them.
  std::ofstream(failed) << "Role,Last,First\nStaff,Old,Run\n";
  tag.Cmd("uid 0 04000000000001");
  tag.Cmd("readonly 0 1");
  CliRun r;
  r.Start({"batch", "--columns", "First,Last,Role", "--retry", "1", "--wait", "10", "--failed",
           failed, csv});
  ASSERT_TRUE(r.WaitForOutput("Line 2 (1 of 2): failed")) << r.Out() << r.Err();
  tag.Cmd("readonly 0 0");
  Swap(0, "04000000000002");
  ASSERT_TRUE(r.WaitForOutput("Line 2 (1 of 2): written")) << r.Out() << r.Err();
  EXPECT_EQ(Mem(0, 4, 15), Bytes("2C5A6F652C4F64652C53746166662C"));  // ",Zoe,Ode,Staff,"
  Swap(0, "04000000000003");
  EXPECT_EQ(r.Wait(), 0) << r.Out() << r.Err();
  EXPECT_EQ(Mem(0, 4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // ",Lee,Kim,Crew,"
  // An empty line is no row; a row of empty cells is said.
  EXPECT_NE(r.Err().find("corvane-cli: note: line 4: the row is blank and is skipped.\n"),
            std::string::npos)
      << r.Err();
  EXPECT_NE(r.Out().find("Batch: 2 of 2 rows written, 0 failed."), std::string::npos) << r.Out();
  EXPECT_EQ(CliRun::Slurp(failed), "Role,Last,First\n");
  EXPECT_NE(r.Out().find("Every row is written: " + failed + " holds none."), std::string::npos)
      << r.Out();

  // Every row that cannot be written, named at once; nothing written.
  std::string bad =
      Csv("Name,Team,Role\nAnna,Blue,\nBo,\"A, B\",x\n" + std::string(18, 'a') + ",b,c\nCy,d\n");
  CliRun refused = Cli({"batch", "--header", bad});
  EXPECT_EQ(refused.rc, 2);
  EXPECT_NE(refused.Err().find(": 3 rows cannot be written:\n  line 3: Column 2 holds a comma"),
            std::string::npos)
      << refused.Err();
  EXPECT_NE(refused.Err().find("\n  line 4: column 1 has 18 characters; at most 17 fit\n  line 5: "
                               "has 2 columns, not 3\n"),
            std::string::npos)
      << refused.Err();

  // The failed file keeps the header, so it runs again as it is.
  std::string two = Csv("Name,Team,Role\nAnna,Blue,x\nBo,Red,y\n");
  CliRun none = Cli({"batch", "--header", "--wait", "1", "--failed", failed, "-r", "1", two});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(CliRun::Slurp(failed), "Name,Team,Role\nAnna,Blue,x\nBo,Red,y\n");
}

TEST_F(CliRig, BatchWritesEachRowOnItsOwnTag) {
  std::string csv = Csv("first,second,third\nAnna,Team,\n\"Bo \"\"Jr\"\"\",x,y\nCy,,\n");
  tag.Cmd("uid 0 04000000000001");
  CliRun r;
  r.Start({"batch", "--header", "--wait", "20", csv});
  ASSERT_TRUE(r.WaitForOutput("(1 of 3): written")) << r.Out() << r.Err();
  EXPECT_EQ(Mem(0, 4, 12), Bytes("2C416E6E612C5465616D2C2C"));

  // The same tag stays: it is not written again.
  long before = tag.Count(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(r.Out().find("(2 of 3): tag"), std::string::npos);
  EXPECT_LE(tag.Count(0) - before, 10);  // only UID reads

  // The second tag refuses page 5: that row fails, the batch goes on.
  tag.Lift(0);
  tag.Cmd("uid 0 04000000000002");
  tag.Cmd("fill 0 AA");
  tag.Cmd("limit 0 5");
  tag.Place(0);
  ASSERT_TRUE(r.WaitForOutput("(2 of 3): failed: Page 5 was not written")) << r.Out();
  tag.Cmd("limit 0 40");
  // Anna's tag laid again keeps her badge: the batch waits for another.
  tag.Lift(0);
  tag.Cmd("uid 0 04000000000001");
  tag.Cmd("fill 0 00");
  tag.Place(0);
  ASSERT_TRUE(
      r.WaitForOutput("tag 04000000000001 holds the badge of line 2, written before; it is "
                      "not written over; lay another tag"))
      << r.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Mem(0, 4, 4), Bytes("00000000"));
  Swap(0, "04000000000003");
  EXPECT_EQ(r.Wait(), 1);
  EXPECT_EQ(Mem(0, 4, 8), Bytes("2C43792C2C2CFE00"));
  EXPECT_NE(r.Out().find("(3 of 3): tag 04000000000003"), std::string::npos);
  EXPECT_EQ(r.Out().find("tag 04000000000001", r.Out().find("(2 of 3)")), std::string::npos)
      << r.Out();
  EXPECT_NE(r.Out().find("Batch: 2 of 3 rows written, 1 failed."), std::string::npos) << r.Out();
  // The failed row is named at the end with why.
  EXPECT_NE(
      r.Out().find("Rows not written:\n  line 3 (\"Bo \"\"Jr\"\"\",x,y): failed: Page 5 was not "
                   "written: the tag answered 6300."),
      std::string::npos)
      << r.Out();
}

// A batch sharing its list with desks through PostgreSQL: rows done or being
// done elsewhere are passed over, a row another desk claims first gives the
// tag to the next row, and a store that cannot be reached writes no tag.
TEST_F(CliRig, BatchSharesItsListThroughTheStore) {
  desk_test::PgCluster cluster;
  std::string why;
  ASSERT_TRUE(cluster.Start(&why)) << why;
  std::string csv = Csv("First,Last,Role\nAnna,A,x\nBo,B,y\nCy,C,z\nDee,D,w\n");
  desk::DeskOptions o;
  o.list = csv;
  o.read.header = true;
  desk::PgStore other(cluster.Uri(), o);
  std::string holder;
  other.Take(&holder);
  auto row = [](int line, const std::string& first, const std::string& last,
                const std::string& role) {
    desk::DeskRow r;
    r.line = line;
    r.fields = {first, last, role};
    r.origin = desk::RowOrigin(r.fields);
    for (int k = 0; k < 3; ++k) r.lines[k] = r.fields[k];
    return r;
  };
  // Another desk wrote line 2 and is writing line 3.
  desk::DeskRow anna = row(2, "Anna", "A", "x");
  ASSERT_TRUE(other.Claim("desk reader", anna, "04AA", &why)) << why;
  anna.state = desk::RowState::kWritten;
  anna.uid = "04AA";
  ASSERT_TRUE(other.Record("desk reader", anna, desk::DeskStore::Change::kOutcome, &why)) << why;
  ASSERT_TRUE(other.Claim("desk reader", row(3, "Bo", "B", "y"), "04BB", &why)) << why;

  // Not reached (a wrong password, from the environment): one sentence, no
  // tag written.
  const std::string wrong = "postgresql://tester:Wr0ng-pw@/corvane?host=" + cluster.Socket();
  setenv("CORVANE_STORE", wrong.c_str(), 1);
  tag.Cmd("uid 0 04000000000001");
  CliRun refused = Cli({"batch", "--header", "--wait", "2", csv});
  unsetenv("CORVANE_STORE");
  EXPECT_EQ(refused.rc, 2);
  EXPECT_EQ(refused.Err(), "corvane-cli batch: the desk store postgresql://tester@/corvane?host=" +
                               cluster.Socket() +
                               " cannot be reached: password authentication failed for user "
                               "\"tester\".\n");
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));

  CliRun r;
  r.Start({"batch", "--header", "--wait", "20", "--store=" + cluster.Uri(), csv});
  ASSERT_TRUE(r.WaitForOutput("(3 of 4): written")) << r.Out() << r.Err();
  EXPECT_NE(
      r.Out().find("Line 2 (1 of 4): done at another desk.\nLine 3 (2 of 4): being written at "
                   "desk reader on "),
      std::string::npos)
      << r.Out();
  EXPECT_NE(r.Out().find(".\nLine 4 (3 of 4): tag 04000000000001\n"), std::string::npos) << r.Out();
  // The desk takes line 5 while the batch waits for the next tag.
  ASSERT_TRUE(other.Claim("desk reader", row(5, "Dee", "D", "w"), "04CC", &why)) << why;
  Swap(0, "04000000000002");
  EXPECT_EQ(r.Wait(), 0) << r.Out() << r.Err();
  EXPECT_NE(r.Out().find("Line 5 (4 of 4): another desk has it (line 5 is being written at desk "
                         "reader on "),
            std::string::npos)
      << r.Out();
  EXPECT_NE(r.Out().find("Batch: 1 of 4 rows written, 0 failed, 2 done at other desks, 1 being "
                         "written at other desks.\n"),
            std::string::npos)
      << r.Out();
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));  // the second tag was not written
  desk::pg::Connection db = cluster.Admin();
  desk::pg::Result rows = db.Exec(
      "SELECT string_agg(line || ':' || state || ':' || coalesce(uid, ''), ' ' ORDER BY line) "
      "FROM corvane.rows");
  EXPECT_EQ(rows.Get(0, 0),
            "2:written:04AA 3:writing:04BB 4:written:04000000000001 5:writing:04CC");
}

// The list edited in place while the batch runs: the rows written are those
// checked, and a row that no longer stands in the file as checked is refused
// by name, before and after its tag comes.
TEST_F(CliRig, BatchWritesOnlyTheRowsItChecked) {
  std::string csv = Csv("Ann,Alpha,A\nBen,Beta,B\nCid,Gamma,C\n");
  const std::string log = "/tmp/corvane-changed-log-" + std::to_string(getpid()) + ".csv";
  const std::string failed = "/tmp/corvane-changed-failed-" + std::to_string(getpid()) + ".csv";
  files.push_back(log);
  files.push_back(failed);
  tag.Cmd("uid 0 04000000000001");
  CliRun r;
  r.Start({"batch", "--wait", "20", "--log", log, "--failed", failed, csv});
  ASSERT_TRUE(r.WaitForOutput("(1 of 3): written")) << r.Out() << r.Err();
  ASSERT_TRUE(r.WaitForOutput("(2 of 3): lay a tag")) << r.Err();
  // Same inode, new bytes: a comma moves into row 2 and row 3 moves on.
  std::ofstream(csv, std::ios::binary | std::ios::trunc)
      << "Ann,Alpha,A\n,Ben,Beta, Jr,,\nCid,Gamma,C\n";
  Swap(0, "04000000000002");
  EXPECT_EQ(r.Wait(), 1);
  EXPECT_NE(r.Out().find("Line 2 (2 of 3): not written: it changed in " + csv +
                         " after the batch checked it."),
            std::string::npos)
      << r.Out();
  EXPECT_EQ(r.Out().find("(2 of 3): tag"), std::string::npos) << r.Out();
  EXPECT_NE(r.Out().find("Batch: 1 of 3 rows written, 0 failed, 2 changed in the list (not "
                         "written)."),
            std::string::npos)
      << r.Out();
  EXPECT_NE(r.Out().find("  line 2 (Ben,Beta,B): not written: it changed in "), std::string::npos)
      << r.Out();
  // The new tag was left as it was; the log and the rows to run again are
  // the rows as checked.
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));
  EXPECT_EQ(CliRun::Slurp(failed), "Ben,Beta,B\nCid,Gamma,C\n");
  const std::string logged = CliRun::Slurp(log);
  EXPECT_NE(logged.find(",Ann,Alpha,A,written and verified"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Ben"), std::string::npos) << logged;
}

// A batch writes no tag it cannot tell from the next: one without a UID is
// named and left as it is; a refused GET UID answered well the next time is
// the tag's UID.
TEST_F(CliRig, BatchLeavesATagWithoutAUid) {
  std::string csv = Csv("Ann,Alpha,A\n");
  tag.Cmd("uidsw 0 6A81");
  CliRun none = Cli({"batch", "--wait", "1", csv});
  tag.Cmd("uidsw 0 9000");
  EXPECT_EQ(none.rc, 1);
  EXPECT_NE(none.Err().find("corvane-cli: note: the tag on " + VTag::ReaderName(0) +
                            " gives no UID (it answered 6A81) and is not written; lay another "
                            "tag."),
            std::string::npos)
      << none.Err();
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));
  const std::string log = "/tmp/corvane-uid-log-" + std::to_string(getpid()) + ".csv";
  files.push_back(log);
  tag.Cmd("fail 0 6A81");
  CliRun once = Cli({"batch", "--wait", "5", "--log", log, csv});
  EXPECT_EQ(once.rc, 0) << once.Out() << once.Err();
  EXPECT_NE(CliRun::Slurp(log).find(",04123456789ABC,Ann,Alpha,A,written"), std::string::npos)
      << CliRun::Slurp(log);
}

// A full temporary folder: a list that must be copied there is refused whole
// (exit 2) rather than read short.
TEST_F(CliRig, BatchRefusesAListItCannotCopy) {
  const std::string dir = "/tmp/corvane-full-tmp-" + std::to_string(getpid());
  std::string utf16 = "\xFF\xFE";
  for (int i = 0; i < 200; ++i)
    for (char c : "First" + std::to_string(i) + ",Last,Role\n") utf16 += std::string{c, '\0'};
  const std::string wide = Csv(utf16);
  const std::string plain = "/tmp/corvane-plain-" + std::to_string(getpid()) + ".csv";
  files.push_back(plain);
  std::ofstream(plain) << "a,b,c\nd,e,f\ng,h,i\n";
  for (const std::string& input : {std::string("- < ") + plain, wide, plain}) {
    const std::string cmd = "mkdir -p " + dir +
                            " && unshare --mount --propagation private sh -c 'mount -t tmpfs -o "
                            "size=8k tmpfs " +
                            dir + " && head -c 8192 /dev/zero > " + dir + "/filler; TMPDIR=" + dir +
                            " " + CORVANE_CLI + " batch --wait 1 " + input +
                            " 2>&1 >/dev/null; echo \"rc=$?\"'; rmdir " + dir;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    EXPECT_NE(out.find("could not be copied to the temporary folder " + dir +
                       " (No space left on device)"),
              std::string::npos)
        << input << "\n"
        << out;
    EXPECT_NE(out.find("rc=2"), std::string::npos) << input << "\n" << out;
  }
}

TEST_F(CliRig, BatchStopsCleanlyOnCtrlC) {
  std::string csv = Csv("a,b,c\nd,e,f\n");
  CliRun r;
  r.Start({"batch", csv});
  ASSERT_TRUE(r.WaitForOutput("(1 of 2): written")) << r.Out() << r.Err();
  ASSERT_TRUE(r.WaitForOutput("(2 of 2): lay a tag"));
  kill(r.pid, SIGINT);
  EXPECT_EQ(r.Wait(), 1);
  EXPECT_NE(r.Out().find("Batch: 1 of 2 rows written, 0 failed, 1 not written (stopped)."),
            std::string::npos)
      << r.Out();
}

TEST_F(CliRig, BatchRefusesABadFileBeforeWriting) {
  long before = tag.Count(0);
  CliRun r = Cli({"batch", Csv("a,b,c\nd,e\n")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.Err().find("line 2: has 2 columns, not 3"), std::string::npos) << r.Err();
  CliRun longRow = Cli({"batch", Csv("a,b,c\n" + std::string(18, 'x') + ",e,f\n")});
  EXPECT_EQ(longRow.rc, 2);
  EXPECT_NE(longRow.Err().find("line 2: column 1 has 18 characters"), std::string::npos);
  CliRun comma = Cli({"batch", Csv("a,b,c\n\"ACME, Inc.\",e,f\n")});
  EXPECT_EQ(comma.rc, 2);
  EXPECT_NE(comma.Err().find("line 2: Column 1 holds a comma"), std::string::npos) << comma.Err();
  EXPECT_EQ(tag.Count(0), before);
}

TEST_F(CliRig, ReadGivesBackWhatWriteWrote) {
  struct Case {
    std::vector<std::string> lines;
  } cases[] = {
      {{"J\xC3\xB6rg M\xC3\xBCller",
        "Stra\xC3\x9F"
        "e 5",
        "\xC3\x84\xC3\x96\xC3\x9C"}},
      {{"", "", ""}},
      {{std::string(17, 'x'), std::string(22, 'y'), std::string(22, 'z')}},
  };
  // On every reader class the virtual tag plays (an NTAG216, so all fit).
  tag.Cmd("tag 0 ntag216");
  for (const char* reader : {"standard", "acr122u", "utrust", "pr533"}) {
    tag.Cmd(std::string("reader 0 ") + reader);
    for (const Case& c : cases) {
      CliRun w = Cli({"write", c.lines[0], c.lines[1], c.lines[2]});
      ASSERT_EQ(w.rc, 0) << reader << w.Err();
      CliRun r = Cli({"read"});
      EXPECT_EQ(r.rc, 0) << reader << r.Err();
      EXPECT_EQ(r.Out(), c.lines[0] + "\n" + c.lines[1] + "\n" + c.lines[2] + "\n") << reader;
    }
  }
  // Out of an Omnikey-class reader's reach, a long badge is refused before
  // anything is written.
  tag.Cmd("reader 0 omnikey");
  CliRun far = Cli({"write", std::string(17, 'o'), std::string(22, 'p'), std::string(22, 'q')});
  EXPECT_EQ(far.rc, 1);
  EXPECT_EQ(far.Err(),
            "This reader cannot reach page 20 of the tag (6A82); the badge needs pages 4 to 20. "
            "Nothing was written.\n");
  tag.Cmd("reader 0 standard");
  CliRun j = Cli({"read", "--json"});
  EXPECT_EQ(j.Out(), "{\"reader\": \"" + VTag::ReaderName(0) +
                         "\", \"uid\": \"04123456789ABC\", \"lines\": [\"" + std::string(17, 'x') +
                         "\", \"" + std::string(22, 'y') + "\", \"" + std::string(22, 'z') +
                         "\"]}\n");
  // A tag lifted mid-read is a failed read, not a badge cut short (after
  // the UID and pages 2, 4 and 8).
  tag.Cmd("drop 0 4");
  CliRun cut = Cli({"read"});
  EXPECT_EQ(cut.rc, 1);
  EXPECT_EQ(cut.Err(), "Page 12 could not be read: The card gave no answer to FFB0000C10.\n");
  ASSERT_TRUE(VTag::WaitPresent(0, false));
  tag.Place(0);
  // A blank tag holds no badge.
  tag.Cmd("fill 0 00");
  CliRun none = Cli({"read"});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.Err(), "The tag holds no badge: it does not begin with a comma.\n");
}

// A result on a full disk is no result: each card command that printed one
// fails with the words, a written badge included; the tag keeps what went on.
TEST_F(CliRig, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string full =
      "corvane-cli: standard output could not be written: No space left on device.\n";
  const std::vector<std::string> runs[] = {
      {"write", "a", "b", ""},
      {"read"},
      {"read", "--json"},
      {"readers"},
      {"apdu", "FFCA000000"},
      {"reset"},
      {"apdu", "FFCA000000;FFB0000404"},
  };
  for (const std::vector<std::string>& args : runs) {
    CliRun r = CliOutTo("/dev/full", args);
    EXPECT_EQ(r.rc, 2) << args.back();
    EXPECT_EQ(r.Err(), full) << args.back();
  }
  EXPECT_EQ(Mem(0, 4, 8), Bytes("2C612C622C2CFE00"));
}

TEST_F(CliRig, RefusalsBeforeTheFirstPage) {
  struct Case {
    std::vector<std::string> setup;
    std::string err;
  } cases[] = {
      {{"page 0 3 E1100300"},
       "The badge needs 17 pages from page 4; this tag holds 6. Nothing was written.\n"},
      {{"page 0 2 00000001"},
       "Page 8 is locked on this tag, and the badge needs it. Nothing was written.\n"},
  };
  for (const Case& c : cases) {
    tag.Cmd("page 0 2 00000000");
    tag.Cmd("page 0 3 E1101200");
    for (const auto& cmd : c.setup) tag.Cmd(cmd);
    CliRun r = Cli({"write", std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c')});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.Out(), "");
    EXPECT_EQ(r.Err(), c.err);
    EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));
  }
  tag.Cmd("page 0 2 00000000");
  tag.Cmd("page 0 3 E1101200");
}

TEST_F(CliRig, TwoWritersAtOnceNeverInterleave) {
  const std::string a(17, 'a'), b(22, 'b'), c(22, 'c'), x(17, 'x'), y(22, 'y'), z(22, 'z');
  for (int round = 0; round < 3; ++round) {
    CliRun one, two;
    one.Start({"write", a, b, c});
    two.Start({"write", x, y, z});
    EXPECT_EQ(one.Wait(), 0) << one.Err();
    EXPECT_EQ(two.Wait(), 0) << two.Err();
    // Each read back its own badge inside its hold; the tag holds one whole badge.
    EXPECT_NE(one.Out().find("verified 17 page(s)"), std::string::npos);
    EXPECT_NE(two.Out().find("verified 17 page(s)"), std::string::npos);
    CliRun r = Cli({"read"});
    EXPECT_TRUE(r.Out() == a + "\n" + b + "\n" + c + "\n" ||
                r.Out() == x + "\n" + y + "\n" + z + "\n")
        << r.Out();
  }
}

TEST_F(CliRig, BatchWaitEndsWhileTheOldTagStaysAndFailedRowsGoToAFile) {
  std::string csv = Csv("a,b,c\nd,e,f\ng,h,i\n");
  std::string failed = "/tmp/corvane-failed-" + std::to_string(getpid()) + ".csv";
  std::string log = "/tmp/corvane-log-" + std::to_string(getpid()) + ".csv";
  files.push_back(failed);
  files.push_back(log);
  CliRun r = Cli({"batch", "--wait", "1", "--failed", failed, "--log", log, csv});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.Out().find("Batch: 1 of 3 rows written, 0 failed, 2 not written (no tag came)."),
            std::string::npos)
      << r.Out();
  EXPECT_NE(r.Out().find("  line 2 (d,e,f): not written: the tag written before was still on " +
                         VTag::ReaderName(0) + " after 1 second."),
            std::string::npos)
      << r.Out();
  EXPECT_EQ(CliRun::Slurp(failed), "d,e,f\ng,h,i\n");
  std::string logged = CliRun::Slurp(log);
  EXPECT_NE(logged.find("," + VTag::ReaderName(0) + ",04123456789ABC,a,b,c,written and verified\n"),
            std::string::npos)
      << logged;
}

// A spreadsheet's export of five columns runs without --columns: the first
// three make the badge. The rows not written go to a file in the list's own
// delimiter, which the same command line runs again.
TEST_F(CliRig, BatchTakesTheFirstThreeColumnsAndRunsItsFailedFileAgain) {
  std::string csv =
      Csv("First|Last|Company|Mail|Phone\nAnn|Lee|ACME|a@x.org|1\nBo|Ode|B Inc|\"b|x\"|2\n");
  std::string failed = "/tmp/corvane-failed-five-" + std::to_string(getpid()) + ".csv";
  files.push_back(failed);
  CliRun r = Cli({"batch", "--header", "--delimiter", "|", "--wait", "1", "--failed", failed, csv});
  EXPECT_EQ(r.rc, 1) << r.Err();
  EXPECT_NE(r.Out().find("Line 2 (1 of 2): written and verified"), std::string::npos) << r.Out();
  EXPECT_EQ(Mem(0, 4, 14), Bytes("2C416E6E2C4C65652C41434D452C"));  // ",Ann,Lee,ACME,"
  EXPECT_EQ(CliRun::Slurp(failed), "First|Last|Company|Mail|Phone\nBo|Ode|B Inc|\"b|x\"|2\n");

  Swap(0, "04000000000002");
  CliRun again = Cli({"batch", "--header", "--delimiter", "|", "--wait", "20", failed});
  EXPECT_EQ(again.rc, 0) << again.Err();
  EXPECT_EQ(Mem(0, 4, 14), Bytes("2C426F2C4F64652C4220496E632C"));  // ",Bo,Ode,B Inc,"
}

// A list on standard input is read as often as a file: its failed row and the
// rows no tag came for are named, in order, from the list itself.
TEST_F(CliRig, BatchFromStandardInputNamesFailedAndUnreachedRows) {
  std::string csv = Csv("a,b,c\n\"d\"\"x\"\"\",e,f\ng,h,i\n");
  std::string failed = "/tmp/corvane-failed-in-" + std::to_string(getpid()) + ".csv";
  files.push_back(failed);
  tag.Cmd("readonly 0 1");
  CliRun r = Cli({"batch", "--wait", "1", "--failed", failed, "-"}, csv);
  tag.Cmd("readonly 0 0");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.Out().find("Batch: 0 of 3 rows written, 1 failed, 2 not written (no tag came)."),
            std::string::npos)
      << r.Out();
  const size_t first = r.Out().find("  line 1 (a,b,c): failed: ");
  const size_t second = r.Out().find("  line 2 (\"d\"\"x\"\"\",e,f): not written: ");
  const size_t third = r.Out().find("  line 3 (g,h,i): not written: ");
  EXPECT_TRUE(first != std::string::npos && second > first && third > second &&
              third != std::string::npos)
      << r.Out();
  EXPECT_EQ(CliRun::Slurp(failed), "a,b,c\n\"d\"\"x\"\"\",e,f\ng,h,i\n");
}

// A log on a full disk keeps no half row, and a line that reads as a
// spreadsheet formula goes into the log inert.
TEST_F(CliRig, AuditLogKeepsWholeRowsAndNoFormulas) {
  const std::string dir = "/tmp/corvane-full-" + std::to_string(getpid());
  const std::string cmd = "mkdir -p " + dir +
                          " && unshare --mount --propagation private sh -c 'mount -t tmpfs -o "
                          "size=8k tmpfs " +
                          dir + " && head -c 4096 /dev/zero > " + dir +
                          "/filler; head -c 4000 /dev/zero | tr \"\\000\" x > " + dir +
                          "/log.csv; " + CORVANE_CLI + " write --log " + dir +
                          "/log.csv \"=1+2\" \"@SUM(A1)\" x >/dev/null 2>&1; echo $?; wc -c < " +
                          dir + "/log.csv'; rmdir " + dir;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char out[64] = {};
  size_t n = fread(out, 1, sizeof out - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(out, n), "1\n4000\n") << "the written row was taken back whole";

  const std::string log = "/tmp/corvane-inert-" + std::to_string(getpid()) + ".csv";
  files.push_back(log);
  CliRun w = Cli({"write", "--log", log, "--drop", "--", "=1+2", "@SUM(A1)", "-x\x1B[2J"});
  EXPECT_EQ(w.rc, 0) << w.Err();
  const std::string logged = CliRun::Slurp(log);
  EXPECT_NE(logged.find(",'=1+2,'@SUM(A1),'-xU+001B[2J,\"Badge written"), std::string::npos)
      << logged;
  // What was left out is named in the log too.
  EXPECT_NE(logged.find("(line 3: \"\"U+001B\"\" has no badge code and is left out.)\"\n"),
            std::string::npos)
      << logged;
  // The tag holds the lines as typed.
  EXPECT_EQ(Mem(0, 4, 8), Bytes("2C3D312B322C4053"));
}

// A log that cannot take rows is found before the first tag (exit status
// 2, the tag untouched), not after its badge; one that fails mid-batch
// stops the batch before the next tag.
TEST_F(CliRig, ALogThatCannotBeKeptWritesNoFurtherTag) {
  const std::string list = Csv("First,Last,Role\nAnna,B,x\nCarl,D,y\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "--log", "/nonexistent/x.csv", "a", "b", ""},
       "corvane-cli write: the log /nonexistent/x.csv cannot be opened (No such file or "
       "directory); nothing was written.\n"},
      {{"write", "--log=/tmp", "--json", "a", "b", ""},
       "{\"error\": \"corvane-cli write: the log /tmp cannot be opened (Is a directory); nothing "
       "was written.\", \"status\": 2}\n"},
      {{"batch", "--header", "--wait", "1", "--log", "/nonexistent/l.csv", list},
       "corvane-cli batch: the log /nonexistent/l.csv cannot be opened (No such file or "
       "directory); no tag was written.\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, 2) << c.args[0];
    EXPECT_EQ(r.Out() + r.Err(), c.err);
    EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA"));
  }

  // The log's folder goes while the batch waits for its first tag.
  const std::string dir = "/tmp/corvane-logdir-" + std::to_string(getpid());
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  tag.Lift(0);
  CliRun b;
  b.Start({"batch", "--header", "--wait", "5", "--log", dir + "/l.csv", list});
  ASSERT_TRUE(b.WaitForOutput("Line 2 (1 of 2): lay a tag")) << b.Err();
  std::filesystem::remove_all(dir);
  tag.Place(0);
  ASSERT_TRUE(b.WaitForOutput("Line 2 (1 of 2): written and verified")) << b.Err();
  Swap(0, "04000000000002");
  EXPECT_EQ(b.Wait(), 1);
  EXPECT_NE(b.Err().find("corvane-cli batch: the log " + dir +
                         "/l.csv cannot be opened (No such file or directory); no further tag "
                         "is written.\n"),
            std::string::npos)
      << b.Err();
  EXPECT_NE(b.Out().find("Batch: 1 of 2 rows written, 0 failed, 1 not written (the log cannot "
                         "keep them).\nRows not written:\n  line 3 (Carl,D,y): not written: the "
                         "log "),
            std::string::npos)
      << b.Out();
  EXPECT_EQ(Mem(0, 4, 4), Bytes("AAAAAAAA")) << "the next tag stays as it was";
}

TEST_F(CliRig, ExitStatusCountsEveryApduAndExpectation) {
  // A script in the working folder, by its relative name.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string dir = "/tmp/corvane-apdu-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::ofstream("good.apdu")
      << "FFCA000000\n# exp: 04123456789ABC9000\nFFB0000404\n# exp: AAAAAAAA\n";
  std::ofstream("bad.apdu") << "FFCA000000\n# exp: 9000\nFFB0000404\n# exp: 6A82\n";
  struct Case {
    std::vector<std::string> args;
    std::string in;
    int rc;
    std::string out;  // a part of standard output
  } cases[] = {
      {{"apdu", "FFB000FF04;FFCA000000"},
       "",
       1,
       "APDU 1 (FFB000FF04) was answered 6A82 (File or address not found)."},
      {{"apdu", "FFCA000000;FFB0000404"}, "", 0, "<-- AAAAAAAA(9000)."},
      {{"apdu", "good.apdu"}, "", 0, " #-- AAAAAAAA."},
      {{"apdu", "bad.apdu"}, "", 1, "APDU 2 (FFB0000404): expected 6A82, got AAAAAAAA9000."},
      {{"apdu", "-"}, "good.apdu", 0, "<-- 04123456789ABC(9000)."},
      {{"apdu", "00A4040000"}, "", 1, "(6E00)"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args, c.in.empty() ? "/dev/null" : dir + "/" + c.in);
    EXPECT_EQ(r.rc, c.rc) << c.args[1] << r.Err();
    EXPECT_NE(r.Out().find(c.out), std::string::npos) << c.args[1] << "\n" << r.Out();
  }
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
}

// Stops the rig's pcscd (true) or lets its supervisor start it again (false).
TEST_F(CliRig, BatchRidesOutAServiceRestart) {
  std::string csv = Csv("a,b,c\nd,e,f\n");
  tag.Cmd("uid 0 04000000000001");
  CliRun r;
  r.Start({"batch", csv});
  ASSERT_TRUE(r.WaitForOutput("(1 of 2): written")) << r.Out() << r.Err();
  auto stopped = std::chrono::steady_clock::now();
  VTag::HoldService(true);
  bool said = false;
  for (int i = 0; i < 50 && !said; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    said = r.Err().find("The PC/SC service stopped") != std::string::npos;
  }
  EXPECT_TRUE(said) << r.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  VTag::HoldService(false);
  // The next tag comes once the service is back: the batch goes on at row 2.
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    back = VTag::WaitPresent(0, true);
  }
  ASSERT_TRUE(back) << "the rig's pcscd did not come back";
  Swap(0, "04000000000002");
  EXPECT_EQ(r.Wait(), 0) << r.Out() << r.Err();
  EXPECT_NE(r.Err().find("The PC/SC service is back"), std::string::npos) << r.Err();
  EXPECT_NE(r.Out().find("(2 of 2): tag 04000000000002"), std::string::npos) << r.Out();
  EXPECT_EQ(Mem(0, 4, 8), Bytes("2C642C652C662CFE"));
}

TEST_F(CliRig, JsonOneObjectPerResult) {
  const std::string reader = VTag::ReaderName(0);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out;
  } cases[] = {
      {{"write", "--json", "Ab", "", ""},
       0,
       "{\"reader\": \"" + reader +
           "\", \"uid\": \"04123456789ABC\", \"result\": \"written\", \"verified\": true, "
           "\"pages\": 2, \"message\": \"Badge written and verified: 2 page(s) from page 4.\"}\n"},
      {{"apdu", "--json", "FFCA000000;FFB000FF04"},
       1,
       "{\"index\": 1, \"apdu\": \"FFCA000000\", \"sent\": true, \"response\": "
       "\"04123456789ABC\", \"sw\": \"9000\", \"meaning\": \"Success\", \"expected\": null, "
       "\"ok\": true, \"message\": "
       "\"\"}\n{\"index\": 2, \"apdu\": \"FFB000FF04\", \"sent\": true, \"response\": \"\", "
       "\"sw\": \"6A82\", \"meaning\": \"File or address not found\", \"expected\": null, \"ok\": "
       "false, \"message\": \"APDU 2 (FFB000FF04) "
       "was answered 6A82 (File or address not found).\"}\n"},
      {{"reset", "--json"},
       0,
       "{\"reader\": \"" + reader +
           "\", \"atr\": \"3B8F8001804F0CA0000003060300030000000068\", \"protocol\": 1, "
           "\"card\": \"MIFARE Ultralight / NTAG (Type 2)\", \"known_as\": " +
           KnownAs("3B8F8001804F0CA0000003060300030000000068") + "}\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args[0] << r.Err();
    EXPECT_EQ(r.Out(), c.out) << c.args[0];
  }
  // A blank row and a replaced character are notes, as objects in their place.
  CliRun b = Cli({"batch", "--json", "--wait", "0.5", Csv("a,b,c\n,,\nd\xC3\xAB,e,f\n")});
  EXPECT_EQ(b.rc, 1);
  EXPECT_EQ(b.Err().find("note"), std::string::npos) << b.Err();
  EXPECT_EQ(
      b.Out(),
      "{\"row\": 1, \"uid\": \"04123456789ABC\", \"result\": \"written\", \"verified\": true, "
      "\"pages\": 2, \"message\": \"written and verified\"}\n"
      "{\"note\": \"the row is blank and is skipped.\", \"line\": 2}\n"
      "{\"note\": \"column 1: \xC3\xAB as e.\", \"line\": 3}\n"
      "{\"row\": 3, \"uid\": \"\", \"result\": \"not written\", \"verified\": false, "
      "\"pages\": 0, \"message\": \"not written: the tag written before was still on " +
          reader +
          " after 0.5 seconds.\"}\n"
          "{\"rows\": 2, \"written\": 1, \"failed\": 0, \"not_written\": 1}\n");
  // On the terminal, the notes name their line.
  CliRun t = Cli({"batch", "--wait", "0.5", Csv("a,b,c\n,,\nd\xC3\xAB,e,f\n")});
  EXPECT_EQ(t.rc, 1);
  EXPECT_NE(t.Err().find("corvane-cli: note: line 2: the row is blank and is skipped.\n"),
            std::string::npos)
      << t.Err();
  EXPECT_NE(t.Err().find("corvane-cli: note: line 3: column 1: \xC3\xAB as e.\n"),
            std::string::npos)
      << t.Err();
}

// A script's resets are objects in their place among the APDUs' with --json,
// and traced in the text.
TEST_F(CliRig, ApduScriptResetsAsJsonObjects) {
  // "# exp:" goes with the APDU of its place among them: the first.
  const std::string script = Csv("reset\nFFCA000000\nreset\nFFB0000404\n# exp: 9000\nreset\n");
  const std::string atr = "3B8F8001804F0CA0000003060300030000000068";
  CliRun j = Cli({"apdu", "--json", script});
  EXPECT_EQ(j.rc, 0) << j.Err();
  const std::string reset =
      "{\"reset\": true, \"atr\": \"" + atr + "\", \"ok\": true, \"message\": \"\"}\n";
  EXPECT_EQ(j.Out(),
            reset +
                "{\"index\": 1, \"apdu\": \"FFCA000000\", \"sent\": true, \"response\": "
                "\"04123456789ABC\", \"sw\": \"9000\", \"meaning\": \"Success\", \"expected\": "
                "\"9000\", \"ok\": true, \"message\": \"\"}\n" +
                reset +
                "{\"index\": 2, \"apdu\": \"FFB0000404\", \"sent\": true, \"response\": "
                "\"AAAAAAAA\", \"sw\": \"9000\", \"meaning\": \"Success\", \"expected\": null, "
                "\"ok\": true, \"message\": \"\"}\n" +
                reset);
  EXPECT_EQ(j.Err(), "");
  CliRun t = Cli({"apdu", script});
  EXPECT_EQ(t.rc, 0) << t.Err();
  EXPECT_EQ(t.Out().rfind("\n\n --> reset.\n <-- ATR " + atr + ".", 0), 0u) << t.Out();
}

// The completion names the readers the service lists, each as one word the
// shell passes whole, in every form the value of -r is typed.
TEST_F(CliRig, CompletionQuotesReaderNames) {
  const std::string cli = CORVANE_CLI;
  const std::string bin = cli.substr(0, cli.rfind('/'));
  const std::string completion = CORVANE_COMPLETION;
  BashPty bash(bin);
  ASSERT_EQ(bash.Run("source " + BashPty::Quote(completion)), "");
  const std::string both = "Corvane\\ Virtual\\ PCD\\ 00\\ 00\nCorvane\\ Virtual\\ PCD\\ 00\\ 01\n";
  struct Case {
    std::vector<std::string> words;
    std::string reply;
  } cases[] = {
      {{"corvane-cli", "read", "-r", "Corv"}, both},
      {{"corvane-cli", "read", "-r", ""}, both},
      {{"corvane-cli", "-r", "corvane\\ virtual"}, both},
      {{"corvane-cli", "read", "-r", "Corvane\\ Virtual\\ PCD\\ 00\\ 0"}, both},
      {{"corvane-cli", "read", "-r", "pcd\\ 00\\ 01"}, "Corvane\\ Virtual\\ PCD\\ 00\\ 01\n"},
      // In a quote the user opened, the name goes in as it is.
      {{"corvane-cli", "read", "-r", "\"Corvane Virtual PCD 00 01"}, "Corvane Virtual PCD 00 01\n"},
      {{"corvane-cli", "read", "--reader=00\\ 01"}, "--reader=Corvane\\ Virtual\\ PCD\\ 00\\ 01\n"},
      {{"corvane-cli", "read", "--reader", "=", "00\\ 01"}, "Corvane\\ Virtual\\ PCD\\ 00\\ 01\n"},
      {{"corvane-cli", "read", "-r", "nosuch"}, ""},
      // A name with its blanks is one word: the command comes after it.
      {{"corvane-cli", "-r", "Corvane\\ Virtual\\ PCD\\ 00\\ 00", "rea"}, "read\nreaders\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += w + " ";
    EXPECT_EQ(bash.Complete(c.words), c.reply) << words;
  }

  // As a user types it: TAB, a digit, TAB, Enter.
  BashPty user(bin, true);
  ASSERT_EQ(user.Run("source " + BashPty::Quote(completion) + " >/dev/null").find("compopt"),
            std::string::npos);
  user.Type("corvane-cli reset -r Corv\t");
  std::string screen = user.ReadUntil("00\\ 0");
  user.Type("0\t\n");
  screen += user.ReadUntil("(T=1).");
  // What readline rang and redrew aside, the line as it went to the shell.
  std::string line;
  for (char c : screen)
    if (c != '\a' && c != '\r') line += c;
  EXPECT_NE(line.find("corvane-cli reset -r Corvane\\ Virtual\\ PCD\\ 00\\ 00 \n"),
            std::string::npos)
      << line;
  EXPECT_NE(screen.find("3B8F8001804F0CA0000003060300030000000068 (T=1)."), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("compopt"), std::string::npos) << screen;
}

// A driver may name its reader with escapes and direction overrides: the
// terminal sees them shown, JSON keeps them exact, and the shown name
// chooses the reader and completes.
TEST_F(CliRig, ReaderNamesWithEscapesAreShown) {
  const std::string cli = CORVANE_CLI;
  const std::string bin = cli.substr(0, cli.rfind('/'));
  const std::string source = CORVANE_SOURCE_DIR;
  const std::string name = "Evil\x1B[2J \xE2\x80\xAERDR";
  const std::string shown = "EvilU+001B[2J U+202ERDR";
  const std::string out = "/tmp/corvane-evil-" + std::to_string(getpid());
  files.push_back(out + ".txt");
  files.push_back(out + ".json");
  files.push_back(out + ".reset");
  files.push_back(out + ".complete");
  // A rig of its own, with its own daemon, for readers of that name.
  const std::string cmd =
      source + "/tools/rig --vtag " + bin + "/corvane-vtag --name " + BashPty::Quote(name) +
      " -- sh -c " +
      BashPty::Quote(cli + " readers > " + out + ".txt 2>&1; " + cli + " readers --json > " + out +
                     ".json 2>&1; " + cli + " reset -r " +
                     BashPty::Quote("evilu+001b[2j u+202erdr 00 00") + " > " + out +
                     ".reset 2>&1; PATH=" + bin + ":$PATH bash -c " +
                     BashPty::Quote(". " + BashPty::Quote(CORVANE_COMPLETION) +
                                    "; COMP_WORDS=(corvane-cli read -r Ev); COMP_CWORD=3; "
                                    "_corvane_cli; printf '%s\\n' \"${COMPREPLY[@]}\"") +
                     " > " + out + ".complete 2>&1");
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(CliRun::Slurp(out + ".txt"),
            "0\t" + shown + " 00 00\tcard\n1\t" + shown + " 00 01\tno card\n");
  QJsonParseError err{};
  const std::string json = CliRun::Slurp(out + ".json");
  const std::string first = json.substr(0, json.find('\n'));
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(first), &err);
  ASSERT_EQ(err.error, QJsonParseError::NoError) << json;
  EXPECT_EQ(doc.object().value("name").toString().toStdString(), name + " 00 00");
  EXPECT_EQ(json.find('\x1B'), std::string::npos) << "escaped, as JSON wants it";
  EXPECT_NE(json.find("Evil\\u001b[2J \\u202eRDR 00 00"), std::string::npos) << json;
  EXPECT_EQ(
      CliRun::Slurp(out + ".reset").rfind("3B8F8001804F0CA0000003060300030000000068 (T=1).", 0), 0u)
      << CliRun::Slurp(out + ".reset");
  EXPECT_EQ(CliRun::Slurp(out + ".complete"),
            "EvilU+001B\\[2J\\ U+202ERDR\\ 00\\ 00\nEvilU+001B\\[2J\\ U+202ERDR\\ 00\\ 01\n");
}

}  // namespace
