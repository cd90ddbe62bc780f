// corvane-cli without a reader: page commands, the ATR parser, usage errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "desk/csv.h"
#include "scard/card_name.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/session.h"

namespace {

// A JSON string of plain text (the ATR list's words hold no control characters).
std::string JsonQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(CliOffline, WriteDryRunPrintsThePageCommands) {
  struct Case {
    std::vector<std::string> lines;
    std::string out;
  } cases[] = {
      {{"", "", ""}, "FFD60004042C2C2C2C\n"},
      {{"A", "", ""}, "FFD60004042C412C2C\nFFD60005042CFE0000\n"},
      {{"Anna", "Team", ""}, "FFD60004042C416E6E\nFFD6000504612C5465\nFFD6000604616D2C2C\n"},
      {{"\xC3\xA4", "", ""}, "FFD60004042CC3A42C\nFFD60005042C2CFE00\n"},  // ä in UTF-8
      {{"a`b", "", ""}, "FFD60004042C61622C\nFFD60005042C2CFE00\n"},       // with --drop
      {{"Zo\xC3\xAB \xC5\x81\xC3\xB3\x64\xC5\xBA", "", ""},  // "Zoë Łódź" reads "Zoe Lodz"
       "FFD60004042C5A6F65\nFFD6000504204C6F64\nFFD60006047A2C2C2C\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"write", "--dry-run"};
    if (c.lines[0] == "a`b") args.push_back("--drop");
    args.insert(args.end(), c.lines.begin(), c.lines.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, 0) << c.lines[0] << r.Err();
    EXPECT_EQ(r.Out(), c.out) << c.lines[0];
  }
}

TEST(CliOffline, WriteRefusesWhatDoesNotFit) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "--dry-run", std::string(18, 'a'), "", ""},
       "line 1 has 18 characters; at most 17 fit"},
      {{"write", "--dry-run", "", std::string(23, 'b'), ""},
       "line 2 has 23 characters; at most 22 fit"},
      {{"write", "--dry-run", "", "", "\xFF\xFE"}, "line 3 is not UTF-8 text"},
      {{"write", "--dry-run", "a", "b"}, "three lines are needed"},
      // An overlong comma would have put a fourth line onto the tag.
      {{"write", "--dry-run", "x\xC0\xACy", "", ""}, "line 1 is not UTF-8 text (byte 1 "},
      {{"write", "--dry-run", "ACME, Inc.", "", ""}, "Line 1 holds a comma"},
      {{"write", "--dry-run", "--wait=x", "a", "b", "c"},
       "not a number of seconds from 0 to 1000000: x"},
      // What no one means by a wait: no limit is "no --wait".
      {{"write", "--wait=nan", "a", "b", "c"}, "not a number of seconds from 0 to 1000000: nan"},
      {{"write", "--wait=inf", "a", "b", "c"}, "not a number of seconds from 0 to 1000000: inf"},
      {{"write", "--wait=1e300", "a", "b", "c"},
       "not a number of seconds from 0 to 1000000: 1e300"},
      {{"write", "--bogus", "a", "b", "c"}, "unknown option --bogus"},
      {{"write", "--wait", "soon", "a", "b", "c"},
       "not a number of seconds from 0 to 1000000: soon"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"atr", "3B8"}, "not hex byte pairs: 3B8"},
      {{"atr", std::string(68, '0')}, "at most 33 bytes"},
      {{"apdu", "abc"}, "Your APDU is error!"},
      {{"apdu", "zz"}, "no such file: zz"},
      {{"apdu", "cafe.txt"}, "no such file: cafe.txt"},
      {{"apdu", "/nonexistent/script.apdu"}, "no such file: /nonexistent/script.apdu"},
      {{"apdu", "FFCA00"}, "APDU 1 (FFCA00) is shorter than the 4-byte header"},
      {{"batch", "/nonexistent/rows.csv"}, "cannot read /nonexistent/rows.csv"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, 2) << c.args[0] << " " << c.err;
    EXPECT_NE(r.Err().find(c.err), std::string::npos) << r.Err();
  }
  // What has no badge code and no close form is refused, unless --drop; a
  // note never hands the terminal a control character.
  CliRun refused = Cli({"write", "--dry-run", "a\x1B[2Jb", "", ""});
  EXPECT_EQ(refused.rc, 2);
  EXPECT_NE(refused.Err().find("line 1: \"U+001B\" has no badge code and no close form (--drop "
                               "leaves it out)"),
            std::string::npos)
      << refused.Err();
  CliRun esc = Cli({"write", "--dry-run", "--drop", "a\x1B[2Jb", "", ""});
  EXPECT_EQ(esc.rc, 0);
  EXPECT_EQ(esc.Err(),
            "corvane-cli: note: line 1: \"U+001B\" has no badge code and is left out.\n");
  CliRun zoe = Cli({"write", "--dry-run", "Zo\xC3\xAB", "\xC3\x86r\xC3\xB8", ""});
  EXPECT_EQ(zoe.Err(),
            "corvane-cli: note: line 1: \xC3\xAB as e. line 2: \xC3\x86 as AE, \xC3\xB8 as o.\n");
  // Seventeen umlauts fit: the limit counts characters, not UTF-8 bytes.
  std::string umlauts;
  for (int i = 0; i < 17; ++i) umlauts += "\xC3\xBC";
  EXPECT_EQ(Cli({"write", "--dry-run", umlauts, "", ""}).rc, 0);
}

TEST(CliOffline, ScriptOverTheLimitIsRefusedBeforeItIsRead) {
  std::string file = "/tmp/corvane-big-" + std::to_string(getpid()) + ".apdu";
  { std::ofstream(file) << "FFCA000000\n"; }
  ASSERT_EQ(truncate(file.c_str(), (16 << 20) + 1), 0);  // sparse: no disk used
  CliRun r = Cli({"apdu", file});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.Err().find(file + " is larger than 16 MiB"), std::string::npos) << r.Err();
  remove(file.c_str());
}

TEST(CliOffline, HelpAndNoDaemon) {
  CliRun r = Cli({"--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.Out().find("write LINE1 LINE2 LINE3"), std::string::npos);
  for (const char* cmd : {"readers", "write", "batch", "apdu", "reset", "atr", "shell", "watch"}) {
    CliRun h = Cli({cmd, "--help"});
    EXPECT_EQ(h.rc, 0) << cmd;
    EXPECT_EQ(h.Out().rfind(std::string("usage: corvane-cli ") + cmd, 0), 0u) << cmd;
  }
  // No pcscd behind this socket: no reader, in words.
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  CliRun none = Cli({"readers"});
  EXPECT_EQ(none.rc, 2);
  EXPECT_NE(none.Err().find("no reader"), std::string::npos) << none.Err();
  EXPECT_NE(none.Err().find("(The Smart card resource manager is not running.)"), std::string::npos)
      << none.Err();
  EXPECT_EQ(Cli({"shell"}).rc, 2);
  // The watch says so and waits for the service; Ctrl-C ends it.
  Session watch(Session::On::kPipes, {"watch"});
  EXPECT_TRUE(watch.Expect(" PC/SC service not running (0x8010001D: ")) << watch.Seen();
  kill(watch.Pid(), SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  unsetenv("PCSCLITE_CSOCK_NAME");
}

TEST(CliOffline, AtrAsJson) {
  struct Case {
    std::string hex, json;
  } cases[] = {
      {"3B8F8001804F0CA000000306030001000000006A",
       "{\"result\": 0, \"length\": 20, \"ts\": \"3B\", \"t0\": \"8F\", \"levels\": 3, "
       "\"protocol\": 1, \"historical\": \"804F0CA00000030603000100000000\", \"tck\": \"6A\", "
       "\"interface\": [{\"TD\": \"80\"}, {\"TD\": \"01\"}, {}]}\n"},
      {"3B00",
       "{\"result\": 0, \"length\": 2, \"ts\": \"3B\", \"t0\": \"00\", \"levels\": 1, "
       "\"protocol\": 0, \"historical\": \"\", \"tck\": null, \"interface\": [{}]}\n"},
      {"3B80801F0718",
       "{\"result\": 0, \"length\": 6, \"ts\": \"3B\", \"t0\": \"80\", \"levels\": 3, "
       "\"protocol\": 15, \"historical\": \"\", \"tck\": \"18\", \"interface\": [{\"TD\": \"80\"}, "
       "{\"TD\": \"1F\"}, {\"TA\": \"07\"}]}\n"},
      {"03FE7F00",
       "{\"result\": 0, \"length\": 4, \"ts\": \"3F\", \"t0\": \"80\", \"levels\": 2, "
       "\"protocol\": 1, \"historical\": \"\", \"tck\": \"FF\", \"interface\": [{\"TD\": \"01\"}, "
       "{}]}\n"},
      {"3BF0112233",
       "{\"result\": 2, \"length\": 0, \"ts\": \"3B\", \"t0\": \"F0\", \"levels\": 0, "
       "\"protocol\": 0, \"historical\": \"\", \"tck\": null, \"interface\": []}\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli({"atr", c.hex});
    // An ATR that does not parse still shows what was read, and fails.
    EXPECT_EQ(r.rc, c.json.find("\"result\": 0,") != std::string::npos ? 0 : 1) << c.hex;
    // The card it names, and pcsc-tools' words where its list is installed.
    const std::string known = scard::AtrListDescription(c.hex);
    std::string json = c.json;
    json.replace(json.size() - 2, 2,
                 std::string(", \"card\": ") +
                     (c.hex.rfind("3B8F8001804F0CA0", 0) == 0 ? "\"MIFARE Classic 1K\"" : "null") +
                     ", \"known_as\": " + (known.empty() ? "null" : JsonQuoted(known)) + "}\n");
    EXPECT_EQ(r.Out(), json) << c.hex;
  }
}

TEST(CliOffline, BatchFilesAreCheckedBeforeAnyReader) {
  struct Case {
    std::vector<std::string> args;
    std::string content, err;
  } cases[] = {
      // A spreadsheet's ';' export is read as such: the second row is short.
      {{"batch"}, "a;b;c\nd;e\n", "line 2: has 2 columns, not 3"},
      {{"batch", "--delimiter", "|"}, "a|b\n", "line 1: has 2 columns, not 3"},
      {{"batch", "--delimiter", "ab"}, "a,b,c\n", "the delimiter is one character"},
      {{"batch"},
       "a,b,c\nJ\xF6rg,b,c\n",
       "is not UTF-8 (line 2, byte 7). A spreadsheet's export in Windows-1252 converts with: "
       "iconv -f WINDOWS-1252 -t UTF-8 "},
  };
  std::string file = "/tmp/corvane-cli-test-" + std::to_string(getpid()) + ".csv";
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.content;
    std::vector<std::string> args = c.args;
    args.push_back(file);
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, 2) << c.content;
    EXPECT_NE(r.Err().find(c.err), std::string::npos) << r.Err();
  }
  remove(file.c_str());
}

// The options a text names: "--long" and "-x" forms.
std::set<std::string> OptionsIn(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  std::set<std::string> out;
  std::regex option("(^|[\\s\\[,(])(--?[a-z][a-z-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    std::string o = (*it)[2];
    while (!o.empty() && o.back() == '-') o.pop_back();
    if (o.size() > 2 || (o.size() == 2 && o[0] == '-')) out.insert(o);
  }
  return out;
}

TEST(CliOffline, HelpManPageAndCompletionNameTheSameOptions) {
  std::string help = Cli({"--help"}).Out();
  for (const char* cmd :
       {"readers", "write", "batch", "read", "apdu", "reset", "atr", "shell", "watch"})
    help += Cli({cmd, "--help"}).Out();
  std::set<std::string> fromHelp = OptionsIn(help);
  std::set<std::string> fromMan =
      OptionsIn(CliRun::Slurp(std::string(CORVANE_SOURCE_DIR) + "/docs/man/corvane-cli.1"));
  EXPECT_EQ(fromHelp, fromMan);
  EXPECT_TRUE(fromHelp.count("--json") && fromHelp.count("--no-verify") && fromHelp.count("-q"));
  // The completion's option lists are its "opts=" and "common=" lines.
  std::string lists;
  std::istringstream bash(
      CliRun::Slurp(std::string(CORVANE_SOURCE_DIR) + "/res/packaging/corvane-cli.bash"));
  for (std::string line; std::getline(bash, line);)
    if (line.find("opts=") != std::string::npos || line.find("common=") != std::string::npos)
      lists += line.substr(line.find('"')) + "\n";
  std::set<std::string> fromCompletion = OptionsIn(lists);
  EXPECT_GT(fromCompletion.size(), 10u);
  for (const std::string& o : fromCompletion) EXPECT_TRUE(fromMan.count(o)) << o;
  // Every option the help names is taken by some command.
  for (const std::string& o : fromHelp) {
    if (o == "--version" || o == "--") continue;
    bool taken = false;
    for (const char* cmd :
         {"readers", "write", "batch", "read", "apdu", "reset", "atr", "shell", "watch"}) {
      std::string arg = o == "-r" || o == "--reader" || o == "--wait" || o == "--delimiter" ||
                                o == "--failed" || o == "--log" || o == "--retry"
                            ? o + "=1"
                            : o;
      if (o == "-r") arg = "-r1";
      if (o == "--columns") arg = "--columns=a,b,c";
      CliRun r = Cli({cmd, arg, "--help"});
      taken = taken || r.rc == 0;
    }
    EXPECT_TRUE(taken) << o;
  }
}

TEST(Csv, Rfc4180) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    std::string text;
    bool ok;
    Rows rows;
  } cases[] = {
      {"a,b,c\n", true, {{"a", "b", "c"}}},
      {"a,b,c", true, {{"a", "b", "c"}}},
      {"a,b,c\r\nd,e,f\r\n", true, {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"\"x, y\",\"say \"\"hi\"\"\",\n", true, {{"x, y", "say \"hi\"", ""}}},
      {"\"two\nlines\",b,c\n", true, {{"two\nlines", "b", "c"}}},
      {"a,b,c\n\nd,e,f\n", true, {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"\xEF\xBB\xBF"
       "a,b,c\n",
       true,
       {{"a", "b", "c"}}},
      {",,\n", true, {{"", "", ""}}},
      {"\"open,b,c\n", false, {}},
      {"a\"b,c,d\n", false, {}},
      {"\"a\"x,b,c\n", false, {}},
  };
  for (const Case& c : cases) {
    Rows rows;
    std::string why;
    EXPECT_EQ(ParseCsv(c.text, &rows, &why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(rows, c.rows) << c.text;
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
