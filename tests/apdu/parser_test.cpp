// Parsing APDU text, ';' lists and script files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apdu/apdu_processer.h"

namespace fs = std::filesystem;

namespace {

struct Parsed {
  int result;
  std::vector<std::string> apdus, expects;
};

Parsed Parse(const std::string& text) {
  CApduProcesser p;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  Parsed out{p.ParseApdu(buf.data()), {}, {}};
  for (int i = 0; i < p.GetCount(); ++i) out.apdus.push_back(p.GetApdu(i));
  for (int i = 0; p.GetExpect(i); ++i) out.expects.push_back(p.GetExpect(i));
  EXPECT_EQ(p.GetApdu(p.GetCount()), nullptr);
  return out;
}

using V = std::vector<std::string>;

TEST(ApduParser, TextAndLists) {
  struct Case {
    std::string text;
    int result;
    V apdus, expects;
  } cases[] = {
      {"00 A4 04 00 07 A0 00 00 00 03 10 10", 1, {"00A4040007A0000000031010"}, {}},
      {"00a4 0400", 1, {"00A40400"}, {}},
      {"0x00 0xB0", 1, {"0000B0"}, {}},
      {"ABC", 1, {}, {}},
      {"hello", 1, {}, {}},
      {"face", 1, {"FACE"}, {}},
      {"", 1, {}, {}},
      {"00A4;00B0;", 1, {"00A4", "00B0"}, {}},
      // The text after the last ';' is an APDU like the others.
      {"00A4;00B0", 1, {"00A4", "00B0"}, {}},
      {";00A4", 1, {"00A4"}, {}},
      {"00A4;;00B0", 1, {"00A4", "00B0"}, {}},
      {"# exp: 9000", 1, {}, {"9000"}},
      // An APDU and its expected response on one line are both taken.
      {"00A4 # exp: 9000", 1, {"00A4"}, {"9000"}},
      {"# note # exp: 9000", 1, {}, {}},
      {"# exp: ok", 1, {}, {"OK"}},
      {"# exp:  9000", 1, {}, {" 9000"}},
      {"# exp:9000", 1, {}, {}},  // no marker: a comment, and said to be one
      {"00A4;# exp: 9000;", 1, {"00A4"}, {"9000"}},
      {"\\\\dc\\ab", 1, {"DCAB"}, {}},  // not a path form: hex digits only
      {std::string(1025, '0'), 0, {}, {}},
      {std::string(1024, 'a'), 1, {std::string(1024, 'A')}, {}},
      // A failing piece stops the list; those before it stay.
      {"00A4;" + std::string(1025, '0') + ";00B0;", 0, {"00A4"}, {}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    std::string name = c.text.substr(0, 40);
    EXPECT_EQ(p.result, c.result) << name;
    EXPECT_EQ(p.apdus, c.apdus) << name;
    EXPECT_EQ(p.expects, c.expects) << name;
  }
}

class ApduScript : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane-script-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const std::string& name, const std::string& content) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path dir;
};

TEST_F(ApduScript, LinesListsAndExpectations) {
  const std::string longLine(1030, '0');
  struct Case {
    std::string content;
    int result;
    V apdus, expects;
  } cases[] = {
      {"00A40400\n# exp: 9000\n00B00000\n", 1, {"00A40400", "00B00000"}, {"9000"}},
      {"00A40400\r\n# exp: 9000\r\n00B00000\r\n", 1, {"00A40400", "00B00000"}, {"9000"}},
      // The last line counts without its line end too.
      {"00A40400\n00B00000", 1, {"00A40400", "00B00000"}, {}},
      {"00A4;00B0\nFFCA000000\n", 1, {"00A4", "00B0", "FFCA000000"}, {}},
      {"", 0, {}, {}},
      // A line too long to be a piece is left out whatever the line ends and
      // wherever it stands; the lines around it still run.
      {longLine + "\n00B00000\n", 1, {"00B00000"}, {}},
      {longLine + "\r\n00B00000\r\n", 1, {"00B00000"}, {}},
      {"00A40400\n" + longLine + "\n", 1, {"00A40400"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = File("s" + std::to_string(n++) + ".apdu", c.content);
    Parsed p = Parse(path);
    EXPECT_EQ(p.result, c.result) << n;
    EXPECT_EQ(p.apdus, c.apdus) << n;
    EXPECT_EQ(p.expects, c.expects) << n;
  }
}

TEST_F(ApduScript, PathForms) {
  std::string path = File("a.apdu", "00A40400\n");
  EXPECT_TRUE(IsScriptPath(path.c_str()));
  EXPECT_TRUE(IsScriptPath("C:\\cards\\a.apdu"));
  EXPECT_FALSE(IsScriptPath("00A40400"));
  EXPECT_FALSE(IsScriptPath("\\\\server\\a.apdu"));
  EXPECT_FALSE(IsScriptPath(""));
  // A file that is not there fails, with nothing parsed.
  Parsed missing = Parse((dir / "missing.apdu").string());
  EXPECT_EQ(missing.result, 0);
  EXPECT_TRUE(missing.apdus.empty());
  Parsed folder = Parse(dir.string());
  EXPECT_EQ(folder.result, 0);
}

TEST(ApduParser, ReadingBackWithoutEntries) {
  CApduProcesser p;
  EXPECT_EQ(p.GetCount(), 0);
  EXPECT_EQ(p.GetApdu(0), nullptr);
  EXPECT_EQ(p.GetExpect(0), nullptr);
}

// Comments, resets and what is not sent, line by line in a script.
TEST(ApduParser, CommentsResetsAndDroppedPiecesAreNamed) {
  struct Case {
    std::string script;
    V apdus, expects;
    std::vector<int> resets;
    V notes;
    bool dropped = false;
  } cases[] = {
      {"# read UID and first user page\nFFCA000000\n", {"FFCA000000"}, {}, {}, {}},
      {"  # indented comment\nFFCA000000 // get uid\n", {"FFCA000000"}, {}, {}, {}},
      {"FFCA000000;FFB0000404 // both\n# exp: 9000\n",
       {"FFCA000000", "FFB0000404"},
       {"9000"},
       {},
       {}},
      {"// a whole line\r\nFFCA000000\r\n", {"FFCA000000"}, {}, {}, {}},
      // A ';' in a comment's words ends no piece: the words never go out as
      // hex ("decode" would be DECDE).
      {"# Read page 4; decode the NDEF record\nFFB0000404 // page 4; a face\n"
       "FFCA000000;# note; here\n",
       {"FFB0000404", "FFCA000000"},
       {},
       {},
       {}},
      // More expected responses than APDUs: an APDU line was lost, and every
      // response would have paired with the wrong APDU.
      {"FFCA000000\n# exp: 04A1B2C3D4E5F6\n# exp: 9000\n# exp: 9000\n",
       {"FFCA000000"},
       {"04A1B2C3D4E5F6", "9000", "9000"},
       {},
       {"expected responses 2 to 3 pair with no APDU: the text has 1 APDU (an APDU line lost?)"},
       true},
      {"FFCA000000\n#exp: 9000\n# EXP: 9000\n",
       {"FFCA000000"},
       {},
       {},
       {"line 2: \"#exp: 9000\" is taken as a comment: an expected response is written \"# exp: \"",
        "line 3: \"# EXP: 9000\" is taken as a comment: an expected response is written \"# exp: "
        "\""}},
      {"FFCA0\nhello\nFFCA000000;xyz\n",
       {"FFCA000000"},
       {},
       {},
       {"line 1: \"FFCA0\" was not sent: it has an odd number of hex digits (5)",
        "line 2: \"hello\" was not sent: it has an odd number of hex digits (1)",
        "line 3, piece 2: \"xyz\" was not sent: it holds no hex digits"},
       true},
      {"reset\nFFCA000000\n  RESET  \nFFB0000404\nreset\n",
       {"FFCA000000", "FFB0000404"},
       {},
       {0, 1, 2},
       {}},
      // An APDU with "# exp: " on its own line is the APDU, then its
      // expectation...
      {"FFD6000404DEADBEEF # exp: 9000\nFFB0000404\n# exp: DEADBEEF9000\n",
       {"FFD6000404DEADBEEF", "FFB0000404"},
       {"9000", "DEADBEEF9000"},
       {},
       {}},
      // ...unless the expectation would pair with an earlier APDU.
      {"FFCA000000\nFFD6000404DEADBEEF # exp: 9000\nFFB0000404\n",
       {"FFCA000000", "FFB0000404"},
       {},
       {},
       {"line 2: \"FFD6000404DEADBEEF # exp: 9000\" was not sent: its expected response would "
        "pair with APDU 1; give every APDU before it one, or write it on a line of its own"},
       true},
      // A line too long to be a piece is named and left out; a comment never
      // counts, however long.
      {"FFCA000000\n" + std::string(1100, '0') + "\n# " + std::string(2000, 'x') +
           "\nFFB0000404 // " + std::string(2000, 'y') + "\n",
       {"FFCA000000", "FFB0000404"},
       {},
       {},
       {"line 2: it has 1100 characters, more than the 1024 a piece may have, and was not sent"},
       true},
  };
  for (const Case& c : cases) {
    CApduProcesser p;
    const std::string name = c.script.substr(0, 60);
    EXPECT_EQ(p.ParseScript(c.script), 1) << name;
    V apdus, expects;
    for (int i = 0; i < p.GetCount(); ++i) apdus.push_back(p.GetApdu(i));
    for (int i = 0; p.GetExpect(i); ++i) expects.push_back(p.GetExpect(i));
    EXPECT_EQ(apdus, c.apdus) << name;
    EXPECT_EQ(expects, c.expects) << name;
    EXPECT_EQ(p.Resets(), c.resets) << name;
    EXPECT_EQ(p.Notes(), c.notes) << name;
    EXPECT_EQ(p.Dropped(), c.dropped) << name;
  }
  // In typed text, pieces are named by their place in the list.
  CApduProcesser typed;
  char text[] = "FFCA000000;ABC";
  typed.ParseApdu(text);
  EXPECT_EQ(typed.Notes(),
            V{"piece 2: \"ABC\" was not sent: it has an odd number of hex digits (3)"});
}

}  // namespace
