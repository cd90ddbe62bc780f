// corvane-cli without a reader: page commands, the ATR parser, usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/ansi.h"
#include "cli/option_table.h"
#include "desk/csv.h"
#include "scard/card_name.h"
#include "tests/cli/bash_pty.h"
#include "tests/cli/json_lines.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/session.h"

namespace {

// A JSON string of plain text (the ATR list's words hold no control characters).
std::string JsonQuoted(const std::string& s) {
  // Only the quote and the backslash need escaping for such text, so a"b becomes "a\"b" with its
  // outer quotes. Text with line ends or other control characters would give invalid JSON here.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The expected lines can be read byte by byte: FF D6 00, the page, the length 04, then four bytes
// of text. The text is a comma followed by the three lines, a comma after each. "A" gives ",A,,,",
// which is 2C412C2C on page 04 and 2C on page 05, closed with FE and filled up with zeros. Where
// the text ends exactly on a page, as ",Anna,Team,," does with its 12 bytes, no FE follows.
TEST(CliOffline, WriteDryRunPrintsThePageCommands) {
  struct Case {
    // The three badge lines as typed. An ä stays as its two UTF-8 bytes C3A4, while ë and Ł are
    // written as plain letters, so both ways are covered.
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
    // The backtick row is told apart by its text: it expects "ab", the text with the backtick left
    // out. A second row that needs --drop has to be added to this condition.
    if (c.lines[0] == "a`b") args.push_back("--drop");
    // The badge lines go in after the options, as the positional arguments.
    args.insert(args.end(), c.lines.begin(), c.lines.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, 0) << c.lines[0] << r.Err();
    // The whole of standard output is compared, so an extra page or a stray note on it fails the
    // case as well.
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
      {{"apdu", "abc"}, "there is no APDU to send"},
      {{"apdu", "zz"}, "no such file: zz"},
      {{"apdu", "cafe.txt"}, "no such file: cafe.txt"},
      {{"apdu", "/nonexistent/script.apdu"}, "no such file: /nonexistent/script.apdu"},
      {{"apdu", "FFCA00"}, "APDU 1 (FFCA00) is shorter than the 4-byte header"},
      {{"batch", "/nonexistent/rows.csv"},
       "cannot read /nonexistent/rows.csv (No such file or directory)"},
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

TEST(CliOffline, WriteComposesDecomposedAccents) {
  // "Schön José" as macOS gives it: o and e with their marks after them. The
  // badge is the precomposed text's, byte for byte, with --drop or without.
  const std::string pages =
      "FFD60004042C536368\nFFD6000504C3B66E20\nFFD60006044A6F7365\nFFD60007042C2C2CFE\n";
  for (bool drop : {false, true}) {
    std::vector<std::string> args = {"write", "--dry-run", "Scho\u0308n Jose\u0301", "", ""};
    if (drop) args.insert(args.begin() + 1, "--drop");
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, 0) << r.Err();
    EXPECT_EQ(r.Out(), pages) << drop;
    EXPECT_EQ(r.Err(), "corvane-cli: note: line 1: é as e.\n") << drop;
  }
  EXPECT_EQ(Cli({"write", "--dry-run", "Sch\u00F6n Jos\u00E9", "", ""}).Out(), pages);
}

TEST(CliOffline, ScriptOverTheLimitIsRefusedBeforeItIsRead) {
  // The process id keeps test processes that run at the same time from sharing one file.
  std::string file = "/tmp/corvane-big-" + std::to_string(getpid()) + ".apdu";
  { std::ofstream(file) << "FFCA000000\n"; }
  // The limit is 16 << 20 = 16777216 bytes, and the file is made one byte larger. Its first line
  // is a well-formed APDU, so the size is what is left to refuse. Without the ASSERT a failed
  // truncate would leave an 11-byte script, and the checks below would fail for a misleading
  // reason.
  ASSERT_EQ(truncate(file.c_str(), (16 << 20) + 1), 0);  // sparse: no disk used
  CliRun r = Cli({"apdu", file});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.Err().find(file + " is larger than 16 MiB"), std::string::npos) << r.Err();
  remove(file.c_str());
}

// Two things share this test: the help texts, which need no service, and the commands that do need
// one, run against a socket path that does not exist.
TEST(CliOffline, HelpAndNoDaemon) {
  CliRun r = Cli({"--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.Out().find("write LINE1 LINE2 LINE3"), std::string::npos);
  for (const char* cmd : {"readers", "write", "batch", "apdu", "reset", "atr", "shell", "watch"}) {
    CliRun h = Cli({cmd, "--help"});
    EXPECT_EQ(h.rc, 0) << cmd;
    // rfind with position 0 can match only at the start, so this asks whether the help begins with
    // the usage line of that very command.
    EXPECT_EQ(h.Out().rfind(std::string("usage: corvane-cli ") + cmd, 0), 0u) << cmd;
  }
  // No pcscd behind this socket: the fact once, and the next step once.
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  for (const char* cmd : {"readers", "read", "reset", "shell"}) {
    // The whole error text is compared, which is how a repeated sentence or a second hint would be
    // noticed.
    CliRun none = Cli({cmd});
    EXPECT_EQ(none.rc, 2) << cmd;
    EXPECT_EQ(none.Err(),
              "corvane-cli: The PC/SC service is not running. Start it (sudo systemctl start "
              "pcscd.socket).\n")
        << cmd;
  }
  // The watch says so and waits for the service; Ctrl-C ends it.
  Session watch(Session::On::kPipes, {"watch"});
  // The watch keeps running, so its output is waited for instead of being collected at the end.
  // The signal must come after this line: sent earlier, it could arrive before the watch has
  // reported anything.
  EXPECT_TRUE(watch.Expect(" PC/SC service not running (0x8010001D: ")) << watch.Seen();
  // SIGINT is what Ctrl-C sends. For the watch it is the normal way to stop, hence the exit status
  // 0 and not a failure.
  kill(watch.Pid(), SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  // The environment belongs to the whole test process, so a path left set would also apply to the
  // tests that run after this one.
  unsetenv("PCSCLITE_CSOCK_NAME");
}

// Expected objects are written without their last two fields, which the loop adds. The row
// 03FE7F00 is in inverse convention: each byte is complemented and its bits reversed, so FE
// becomes 80 and 7F becomes 01, and the JSON shows the converted values with "ts" as 3F.
TEST(CliOffline, AtrAsJson) {
  struct Case {
    // "levels" matches the number of objects in "interface", and the last one is empty when no
    // byte is announced for it. "protocol" is the low half of the last TD byte: TD2 = 1F gives 15.
    // Without any TD, as in 3B00, it is 0.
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
  // The exit status is derived from the expected JSON: a "result" of 0 means 0, anything else
  // means 1. A new row therefore needs that field spelled exactly as in the others.
  for (const Case& c : cases) {
    CliRun r = Cli({"atr", "--json", c.hex});
    // An ATR that does not parse still shows what was read, and fails.
    EXPECT_EQ(r.rc, c.json.find("\"result\": 0,") != std::string::npos ? 0 : 1) << c.hex;
    // The card it names, and pcsc-tools' words where its list is installed.
    const std::string known = scard::AtrListDescription(c.hex);
    // "known_as" depends on whether the ATR list is installed on this machine, so it cannot stand
    // in the table. It is looked up with the same function for the expected text.
    std::string json = c.json;
    // The last two characters are the closing brace and the line end. They are replaced by the two
    // further fields and a new ending, so every expected string must end in exactly those two.
    json.replace(json.size() - 2, 2,
                 std::string(", \"card\": ") +
                     (c.hex.rfind("3B8F8001804F0CA0", 0) == 0 ? "\"MIFARE Classic 1K\"" : "null") +
                     ", \"known_as\": " + (known.empty() ? "null" : JsonQuoted(known)) + "}\n");
    EXPECT_EQ(r.Out(), json) << c.hex;
  }
}

TEST(CliOffline, BatchFilesAreCheckedBeforeAnyReader) {
  struct Case {
    // The arguments without the file name, which the loop appends after writing the content.
    std::vector<std::string> args;
    // Line numbers count from 1, but the byte in the UTF-8 message counts from 0 over the whole
    // file: "a,b,c\n" takes bytes 0 to 5, J is byte 6, and the bad F6 is byte 7.
    std::string content, err;
  } cases[] = {
      // A spreadsheet's ';' export is read as such: the second row is short.
      {{"batch"}, "a;b;c\nd;e\n", "line 2: has 2 columns, not 3"},
      {{"batch", "--delimiter", "|"}, "a|b\n", "line 1: has 2 columns, not 3"},
      // Every problem of a row at once; a wider row is fine.
      {{"batch"},
       "a,b,c,d,e\n" + std::string(18, 'a') + ",b\n",
       "line 2: The row has 2 columns, not 3. Column 1 has 18 characters; at most 17 fit.\n"},
      {{"batch", "--delimiter", "ab"}, "a,b,c\n", "the delimiter is one character"},
      {{"batch"},
       "a,b,c\nJ\xF6rg,b,c\n",
       "is not UTF-8 (line 2, byte 7). A spreadsheet's export in Windows-1252 converts with: "
       "iconv -f WINDOWS-1252 -t UTF-8 "},
  };
  std::string file = "/tmp/corvane-cli-test-" + std::to_string(getpid()) + ".csv";
  for (const Case& c : cases) {
    // One path serves all cases, and opening it anew discards the earlier content. The unnamed
    // stream is closed at the end of this statement, so the data is in the file before the program
    // reads it.
    std::ofstream(file, std::ios::binary) << c.content;
    std::vector<std::string> args = c.args;
    args.push_back(file);
    CliRun r = Cli(args);
    // Status 2 comes from the list or the delimiter, with no reader named or set up by the test.
    EXPECT_EQ(r.rc, 2) << c.content;
    EXPECT_NE(r.Err().find(c.err), std::string::npos) << r.Err();
  }
  remove(file.c_str());
}

// The options a text names: "--long" and "-x" forms.
std::set<std::string> OptionsIn(std::string text) {
  // A man page source writes a hyphen as "\-". Each pass shortens the text by one backslash, so
  // the loop ends, and the regex below then sees the same form as in the help.
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  std::set<std::string> out;
  // An option counts only at the start of the text or after a space, a bracket, a comma or a
  // parenthesis, so the hyphen inside a word such as "dry-run" starts none. Matching stops at "=",
  // which turns "--wait=N" into "--wait". Digits and capitals are not matched: an option name
  // holding them would be cut short or missed.
  std::regex option("(^|[\\s\\[,(])(--?[a-z][a-z-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    std::string o = (*it)[2];
    while (!o.empty() && o.back() == '-') o.pop_back();
    if (o.size() > 2 || (o.size() == 2 && o[0] == '-')) out.insert(o);
  }
  return out;
}

// The help, the man page, the completion and the parser each name the
// options of the table, command by command.
TEST(CliOffline, HelpManPageCompletionAndParserAgreeWithTheTable) {
  const std::set<std::string> fromMan =
      OptionsIn(CliRun::Slurp(std::string(CORVANE_SOURCE_DIR) + "/docs/man/corvane-cli.1"));
  std::set<std::string> fromTable;
  for (const cli::opts::Option& o : cli::opts::Table()) {
    if (!(o.where & (cli::opts::kEveryCommand | cli::opts::kTool))) continue;
    fromTable.insert(std::string("--") + o.name);
    if (o.letter) fromTable.insert(std::string("-") + o.letter);
  }
  EXPECT_EQ(fromMan, fromTable);

  const std::string cli = CORVANE_CLI;
  BashPty bash(cli.substr(0, cli.rfind('/')));
  ASSERT_EQ(bash.Run("source " + BashPty::Quote(CORVANE_COMPLETION)), "");
  // The options offered where a word begins with '-', as a set of names.
  auto offered = [&bash](std::vector<std::string> words) {
    words.push_back("-");
    std::set<std::string> names;
    std::istringstream in(bash.Complete(words));
    for (std::string w; std::getline(in, w);) names.insert(w.substr(0, w.find('=')));
    return names;
  };
  std::set<std::string> fromHelp;
  for (const cli::opts::Command& c : cli::opts::Commands()) {
    const std::string cmd = c.name;
    const std::set<std::string> named = OptionsIn(Cli({cmd, "--help"}).Out());
    fromHelp.insert(named.begin(), named.end());
    EXPECT_EQ(offered({"corvane-cli", cmd}), named) << cmd;
    // The parser takes just those.
    for (const cli::opts::Option& o : cli::opts::Table()) {
      const std::string name = std::string("--") + o.name;
      const std::string value = o.id == cli::opts::Id::kColumns     ? "a,b,c"
                                : o.id == cli::opts::Id::kDelimiter ? ";"
                                                                    : "1";
      std::vector<std::string> args = {cmd, o.TakesValue() ? name + "=" + value : name, "--help"};
      CliRun r = Cli(args);
      EXPECT_EQ(r.rc, named.count(name) ? 0 : 2) << cmd << " " << name << r.Err();
      if (!named.count(name)) {
        EXPECT_EQ(r.Err().rfind("corvane-cli " + cmd + ": unknown option " + name + ".\n", 0), 0u)
            << r.Err();
      }
    }
  }
  // Before a command: those the tool's help lists.
  const std::string toolHelp = Cli({"--help"}).Out();
  const std::string listed = toolHelp.substr(toolHelp.find("Options,"));
  std::set<std::string> tool = OptionsIn(listed.substr(0, listed.find("\n\n")));
  EXPECT_EQ(offered({"corvane-cli"}), tool);
  fromHelp.insert(tool.begin(), tool.end());
  EXPECT_EQ(fromHelp, fromTable);
}

// Every line of every help fits a terminal of 80 columns.
TEST(CliOffline, HelpFitsTheTerminal) {
  std::vector<std::vector<std::string>> asks = {{"--help"}};
  // The commands come from the table, so the help of a new command is measured without any change
  // here.
  for (const cli::opts::Command& c : cli::opts::Commands()) asks.push_back({c.name, "--help"});
  for (const auto& ask : asks) {
    std::istringstream help(Cli(ask).Out());
    for (std::string line; std::getline(help, line);) {
      std::u32string chars;
      size_t bad = 0;
      // A line that is not UTF-8 ends the test, as its width could not be counted.
      ASSERT_TRUE(base::DecodeUtf8(line, &chars, &bad)) << line;
      EXPECT_LE(chars.size(), 79u) << ask[0] << ": " << line;
    }
  }
}

// What a terminal would act on, or what turns a line around unseen: C0 (but
// the line ends and tabs the program writes), DEL, C1, the direction
// overrides, isolates and marks, and bytes that are not UTF-8. "" when clean.
std::string Unsafe(const std::string& text) {
  std::u32string chars;
  size_t bad = 0;
  // Text that cannot be decoded counts as a finding by itself, with the position the decoder
  // gives.
  if (!base::DecodeUtf8(text, &chars, &bad)) return "byte " + std::to_string(bad) + " is not UTF-8";
  for (char32_t c : chars) {
    // A carriage return is reported too, because only the line end and the tab are let through
    // below 0x20. U+202A to U+202E are the embeddings and overrides, U+2066 to U+2069 the
    // isolates, and the last three code points are the invisible direction marks.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
        c == 0x200F || c == 0x061C)
      return "raw U+" + std::to_string(static_cast<unsigned>(c));
  }
  return "";
}

// A missing key or a value that is no string gives empty text, so a wrong object shows up as a
// failed comparison and not as a crash.
std::string Str(const QJsonValue& v) { return v.toString().toStdString(); }

// A file, removed at the end of the test.
struct TempFile {
  // Made of the process id and the given name: two files alive at the same time in one process
  // need different names.
  std::string path;
  TempFile(const std::string& name, const std::string& content)
      : path("/tmp/corvane-cli-" + std::to_string(getpid()) + "-" + name) {
    // The stream is gone at the end of the statement, so the file is complete as soon as the
    // object exists.
    std::ofstream(path, std::ios::binary) << content;
  }
  // This also runs when a failed ASSERT leaves the test early. A copy of the object would remove
  // the file as well, so tests hand on the path only.
  ~TempFile() { remove(path.c_str()); }
};

// Reader names, script text, file names, option values and list cells can
// hold escapes and direction overrides: on the terminal they are shown as
// U+XXXX; with --json every string is valid UTF-8 with them escaped.
TEST(CliOffline, OutsideTextNeverReachesTheTerminalRaw) {
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  TempFile script("hostile.apdu",
                  "FFCA000000\n# exp: \x1B[2J9000\nFF\x1B[31mCA0\n#exp:\x1B[41m\x07 9000\n");
  // The literal is split after \xAE because a hex escape takes in every hex digit that follows,
  // and the "e" of the next cell is one. The same split is used in the table below.
  TempFile list("hostile.csv",
                "a\x1B[2J,b,c\nd,\xE2\x80\xAE"
                "e,f\n");
  struct Case {
    std::vector<std::string> args;
    int rc;
    // The text after escaping. Readable characters stay as they are: of the bytes FF, C3 A4 and 1B
    // in a file name, the first appears as \xFF, the ä unchanged and the last as U+001B.
    std::string shown;  // a part of what the terminal shows
  } cases[] = {
      {{"apdu", "/tmp/no\x1B[2J\xE2\x80\xAE.apdu"}, 2, "no such file: /tmp/noU+001B[2JU+202E.apdu"},
      {{"write", "--wait=\x1B]0;owned\x07", "a", "b", "c"},
       2,
       "not a number of seconds from 0 to 1000000: U+001B]0;ownedU+0007"},
      {{"\x1B[2Jbogus"}, 2, "unknown command \"U+001B[2Jbogus\""},
      {{"batch",
        "--columns=\xE2\x81\xA6"
        "a,b",
        "x.csv"},
       2,
       "three columns: U+2066a,b"},
      {{"batch", "/nonexistent/l\xFF\xC3\xA4\x1B.csv"}, 2, "/nonexistent/l\\xFF\xC3\xA4U+001B.csv"},
      {{"atr", "3B\xC2\x9B"}, 2, "not hex byte pairs: 3BU+009B"},
      {{"write", "--dry-run", "--drop",
        "a\xE2\x80\x8F"
        "b\xD8\x9C",
        "", ""},
       0,
       "U+200FU+061C"},
      {{"apdu", script.path}, 1, "line 3: \"FFU+001B[31mCA0\" was not sent"},
      {{"apdu", script.path}, 1, "\"#exp:U+001B[41mU+0007 9000\" is taken as a comment"},
      {{"batch", list.path}, 2, "line 2: column 2: \"U+202E\" has no badge code"},
      {{"batch", list.path}, 2, "line 1: column 1: \"U+001B\" has no badge code"},
  };
  // Each command line runs twice, plain and with --json, and must give the same exit status both
  // times.
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.shown << r.Err();
    EXPECT_EQ(Unsafe(r.Out()), "") << c.shown << r.Out();
    EXPECT_EQ(Unsafe(r.Err()), "") << c.shown << r.Err();
    // Some rows expect a note and others an error, so both outputs are searched together.
    EXPECT_NE((r.Out() + r.Err()).find(c.shown), std::string::npos) << r.Out() << r.Err();

    std::vector<std::string> args = c.args;
    args.push_back("--json");
    CliRun j = Cli(args);
    EXPECT_EQ(j.rc, c.rc) << c.shown;
    // With --json everything is written to standard output as objects, errors and notes included,
    // so standard error has to stay empty.
    EXPECT_EQ(j.Err(), "") << c.shown;
    EXPECT_EQ(Unsafe(j.Out()), "") << c.shown << j.Out();
    std::vector<QJsonObject> objects = JsonLines(j.Out());
    // Ends the test on an empty list, since the access to the last object below needs at least
    // one.
    ASSERT_FALSE(objects.empty()) << c.shown;
    // Notes may come before the error, so the status is looked for in the last object.
    if (c.rc == 2) {
      EXPECT_EQ(objects.back().value("status").toInt(), 2) << j.Out();
    }
  }
  // A byte that is not UTF-8 is the text \xNN in a JSON string.
  CliRun bytes = Cli({"--json", "batch", "/nonexistent/l\xFF.csv"});
  std::vector<QJsonObject> error = JsonLines(bytes.Out());
  ASSERT_EQ(error.size(), 1u) << bytes.Out();
  // The expected text is a backslash, an x and two F characters, compared after the JSON has been
  // decoded.
  EXPECT_NE(Str(error[0].value("error")).find("/nonexistent/l\\xFF.csv"), std::string::npos)
      << bytes.Out();
  unsetenv("PCSCLITE_CSOCK_NAME");
}

// The full error text is compared. A wrong command line ends with a "Try" line that names the
// command, or the tool alone when the command is unknown. Input that is well placed but unusable
// gets one sentence without that line.
TEST(CliOffline, ErrorsSayOneThingAndOnlyUsageErrorsPointToHelp) {
  // The file exists but holds nothing, which gives a different message from a file that is not
  // found.
  TempFile empty("empty.apdu", "");
  struct Case {
    std::vector<std::string> args;
    // Only the cut-off ATR gives 1: its T0 of F0 announces four interface bytes, and just 11, 22
    // and 33 follow.
    int rc;
    std::string err;
  } cases[] = {
      {{"write", "--bogus", "a", "b", "c"},
       2,
       "corvane-cli write: unknown option --bogus.\nTry 'corvane-cli write --help'.\n"},
      {{"write", "a", "b"},
       2,
       "corvane-cli write: three lines are needed (use \"\" for an empty one).\nTry 'corvane-cli "
       "write --help'.\n"},
      {{"frobnicate"},
       2,
       "corvane-cli: unknown command \"frobnicate\".\nTry 'corvane-cli --help'.\n"},
      {{"read", "extra"},
       2,
       "corvane-cli read: no arguments are taken.\nTry 'corvane-cli read --help'.\n"},
      {{"batch", "--retry=x", "f.csv"},
       2,
       "corvane-cli batch: --retry takes a number from 0 to 100: x.\nTry 'corvane-cli batch "
       "--help'.\n"},
      // Input that cannot be used is no usage error: the sentence alone.
      {{"apdu", "zz"}, 2, "corvane-cli apdu: no such file: zz.\n"},
      {{"apdu", empty.path}, 2, "corvane-cli apdu: " + empty.path + " is empty.\n"},
      {{"apdu", "FFCA00"},
       2,
       "corvane-cli apdu: APDU 1 (FFCA00) is shorter than the 4-byte header CLA INS P1 P2.\n"},
      {{"atr", "3B8"}, 2, "corvane-cli atr: not hex byte pairs: 3B8.\n"},
      {{"write", "--dry-run", std::string(18, 'a'), "", ""},
       2,
       "corvane-cli write: line 1 has 18 characters; at most 17 fit.\n"},
      {{"atr", "3BF0112233"},
       1,
       "corvane-cli atr: the ATR ends before the bytes its T0 and TD bytes announce.\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.err;
    EXPECT_EQ(r.Err(), c.err);
  }
  // Options may come before the command, those with a value too.
  CliRun before = Cli({"--retry", "2", "--columns", "a,b,c", "batch", "/nonexistent/f.csv"});
  // The message below is about reading the list, so the words 2 and a,b,c were taken as option
  // values and "batch" was recognised as the command.
  EXPECT_EQ(before.rc, 2);
  EXPECT_NE(before.Err().find("cannot read /nonexistent/f.csv"), std::string::npos) << before.Err();
}

// Standard output on a full disk: the run fails and says so, whatever the
// command printed (a result, help, a JSON error), so a script never takes an
// empty file for the answer. A run that printed nothing there is not told.
TEST(CliOffline, OutputThatCannotBeWrittenFailsTheRun) {
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  const std::string full =
      "corvane-cli: standard output could not be written: No space left on device.\n";
  const std::string noService =
      "corvane-cli: The PC/SC service is not running. Start it (sudo systemctl start "
      "pcscd.socket).\n";
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;  // all of standard error
  } cases[] = {
      {{"atr", "3B00"}, 2, full},
      {{"atr", "--json", "3BF0112233"}, 1, full},  // a failure keeps its status
      {{"write", "--dry-run", "a", "b", ""}, 2, full},
      {{"--help"}, 2, full},
      {{"--version"}, 2, full},
      {{"read", "--json"}, 2, full},  // its error is an object on standard output
      {{"read"}, 2, noService},
  };
  for (const Case& c : cases) {
    CliRun r = CliOutTo("/dev/full", c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args.back();
    EXPECT_EQ(r.Err(), c.err) << c.args.back();
  }
  unsetenv("PCSCLITE_CSOCK_NAME");
}

// Options in every place and form reach the command, and a line the parser
// cannot take says what is wrong with which option.
TEST(CliOffline, OptionsBeforeAndAfterTheCommand) {
  // The missing service serves as a marker: where a row expects that error, the options were
  // accepted and any list was read without complaint, because those failures would have been
  // reported instead.
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  // Line 2 fits only as columns B to D: the first column is too long.
  TempFile list("picked.csv", "A,B,C,D\n" + std::string(18, 'a') + ",b,c,d\n");
  TempFile plain("plain.csv", "a,b,c\n");
  // Carries no command name after "corvane-cli", unlike the errors in the options or the list.
  const std::string noService =
      "corvane-cli: The PC/SC service is not running. Start it (sudo systemctl start "
      "pcscd.socket).\n";
  // Builds the ending of a usage error. Rows without it expect an error that is not about how the
  // command line was written.
  auto help = [](const std::string& who) { return "\nTry '" + who + " --help'.\n"; };
  struct Case {
    // Several spellings are tried: in "-qr 1" the q takes no value and r takes the next word,
    // while in "-r1" the value is attached. After "--" even "-q" and "--json" are badge lines.
    std::vector<std::string> args;
    int rc;
    std::string err;  // all of standard error
  } cases[] = {
      // The list is read with the columns given: the reader is the next step.
      {{"--columns", "B,C,D", "batch", list.path}, 2, noService},
      {{"--columns=B,C,D", "batch", list.path}, 2, noService},
      {{"batch", list.path, "--columns", "B,C,D"}, 2, noService},
      {{"batch", list.path},
       2,
       "corvane-cli batch: " + list.path +
           ": 1 row cannot be written:\n  line 2: column 1 has 18 characters; at most 17 fit\n"},
      {{"--retry", "2", "batch", plain.path}, 2, noService},
      {{"--retry", "101", "batch", plain.path},
       2,
       "corvane-cli batch: --retry takes a number from 0 to 100: 101." + help("corvane-cli batch")},
      {{"-qr", "1", "read"}, 2, noService},
      {{"-r1", "reset"}, 2, noService},
      {{"--wait", "2", "read", "--reader", "x"}, 2, noService},
      // "-" alone is standard input (here empty), "--" ends the options.
      {{"batch", "-"}, 2, noService},
      {{"write", "--dry-run", "--", "-q", "--json", "-"}, 0, ""},
      // What cannot be taken, in words.
      {{"--columns", "A,B,C"}, 2, "corvane-cli: a command is needed." + help("corvane-cli")},
      {{"--bogus", "write", "a", "b", "c"},
       2,
       "corvane-cli write: unknown option --bogus." + help("corvane-cli write")},
      {{"--columns=a,b,c", "write", "a", "b", "c"},
       2,
       "corvane-cli write: unknown option --columns." + help("corvane-cli write")},
      {{"write", "--quiet=x", "a", "b", "c"},
       2,
       "corvane-cli write: --quiet takes no value." + help("corvane-cli write")},
      {{"read", "--wait"},
       2,
       "corvane-cli read: --wait needs a number of seconds." + help("corvane-cli read")},
      {{"batch", "f.csv", "--log"},
       2,
       "corvane-cli batch: --log needs a file." + help("corvane-cli batch")},
      {{"read", "-r"}, 2, "corvane-cli read: -r needs a reader." + help("corvane-cli read")},
      {{"atr", "-r", "1", "3B00"},
       2,
       "corvane-cli atr: unknown option -r." + help("corvane-cli atr")},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    // Joined only for the failure message, so that a failing row can be recognised.
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(r.rc, c.rc) << args << r.Err();
    if (c.err.back() == '\n' || c.err.empty())
      EXPECT_EQ(r.Err(), c.err) << args;
    else
      EXPECT_EQ(r.Err().rfind(c.err, 0), 0u) << args << r.Err();
  }
  // The two that once said "unknown command", as --json has them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--columns", "B,C,D", "batch", list.path, "--json"},
        std::vector<std::string>{"--json", "--retry", "2", "batch", plain.path}}) {
    CliRun j = Cli(args);
    EXPECT_EQ(j.rc, 2);
    std::vector<QJsonObject> objects = JsonLines(j.Out());
    // Exactly one object is allowed: a note or a second error next to it would fail.
    ASSERT_EQ(objects.size(), 1u) << j.Out();
    EXPECT_EQ(Str(objects[0].value("error")),
              "corvane-cli: The PC/SC service is not running. Start it (sudo systemctl start "
              "pcscd.socket).");
  }
  unsetenv("PCSCLITE_CSOCK_NAME");
}

// An empty reader (`-r "$READER"` with the variable unset) is a usage error
// for every command that takes one, in every form, before any reader is
// looked at: it never means the first reader.
// An empty file option (a script's unset variable) is refused, never taken
// for no file: the audit log or the rows to do again would go missing.
TEST(CliOffline, AnEmptyFileOptionIsRefused) {
  const std::string list = "/tmp/corvane-empty-option-" + std::to_string(getpid()) + ".csv";
  std::ofstream(list) << "Ann,Lee,Crew\n";
  const struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "--log", "", "a", "b", "c"}, "corvane-cli write: --log is empty"},
      {{"batch", "--log=", list}, "corvane-cli batch: --log is empty"},
      {{"batch", "--failed", "", list}, "corvane-cli batch: --failed is empty"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, 2) << c.err;
    EXPECT_EQ(r.Err().rfind(c.err + "; it takes a file's name.\n", 0), 0u) << r.Err();
  }
  remove(list.c_str());
}

TEST(CliOffline, AnEmptyReaderIsRefused) {
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  const struct Form {
    std::vector<std::string> before, after;
    std::string spelled;
  } forms[] = {
      {{}, {"-r", ""}, "-r"}, {{}, {"--reader="}, "--reader"}, {{}, {"--reader", ""}, "--reader"},
      {{"-r", ""}, {}, "-r"}, {{"-q"}, {"-qr", ""}, "-r"},
  };
  const cli::opts::Option& reader = cli::opts::Find(cli::opts::Id::kReader);
  int commands = 0;
  for (const cli::opts::Command& c : cli::opts::Commands()) {
    if (!(reader.where & c.where)) continue;
    ++commands;
    for (const Form& f : forms) {
      std::vector<std::string> args = f.before;
      args.push_back(c.name);
      args.insert(args.end(), f.after.begin(), f.after.end());
      CliRun r = Cli(args);
      const std::string who = std::string("corvane-cli ") + c.name;
      EXPECT_EQ(r.rc, 2) << who << " " << f.spelled;
      EXPECT_EQ(r.Err(), who + ": " + f.spelled +
                             " is empty; it takes a reader's index or a unique part of its "
                             "name.\nTry '" +
                             who + " --help'.\n");
    }
  }
  EXPECT_EQ(commands, 6);
  unsetenv("PCSCLITE_CSOCK_NAME");
}

// Notes and a batch's rows that cannot be written are JSON objects, not text.
TEST(CliOffline, JsonNotesAndBatchRows) {
  CliRun w = Cli({"write", "--dry-run", "--drop", "--json", "Zo\xC3\xAB\x1B", "", ""});
  EXPECT_EQ(w.rc, 0);
  EXPECT_EQ(w.Err(), "");
  std::vector<QJsonObject> notes = JsonLines(w.Out());
  // The note comes first and the result second, each an object on its own.
  ASSERT_EQ(notes.size(), 2u) << w.Out();
  EXPECT_EQ(Str(notes[0].value("note")),
            "line 1: \xC3\xAB as e. line 1: \"U+001B\" has no badge code and is left out.");
  // What is left of the input is "Zoe", so the tag text is ",Zoe,,,": seven bytes, which need two
  // pages of four.
  EXPECT_EQ(notes[1].value("pages").toArray().size(), 2);

  TempFile list("rows.csv", "Name,Team,Role\nAnna,Blue,\nBo,\"A, B\",x\n" + std::string(18, 'a') +
                                ",b,c\nCy,d\n");
  CliRun b = Cli({"batch", "--json", "--header", list.path});
  EXPECT_EQ(b.rc, 2);
  EXPECT_EQ(b.Err(), "");
  std::vector<QJsonObject> error = JsonLines(b.Out());
  ASSERT_EQ(error.size(), 1u) << b.Out();
  // The sentence ends with a full stop here and with a colon on the terminal, where the rows
  // follow as text.
  EXPECT_EQ(Str(error[0].value("error")),
            "corvane-cli batch: " + list.path + ": 3 rows cannot be written.");
  const QJsonArray rows = error[0].value("rows").toArray();
  struct Row {
    // The line in the file with the heading counted, so the first faulty row is 3 and not 2.
    int line;
    // Counted from 1, and null when the problem concerns the row as a whole. It is compared as a
    // JSON value, so a null is not mistaken for the number 0.
    QJsonValue column;
    // Only the beginning of the message; the full wording of the comma problem is compared with
    // the terminal output below.
    std::string problem;
  } want[] = {
      {3, 2, "Column 2 holds a comma"},
      {4, 1, "column 1 has 18 characters; at most 17 fit"},
      {5, QJsonValue::Null, "has 2 columns, not 3"},
  };
  // Must hold before the loop, which reads three entries by index.
  ASSERT_EQ(rows.size(), 3) << b.Out();
  for (int i = 0; i < 3; ++i) {
    const QJsonObject row = rows[i].toObject();
    EXPECT_EQ(row.value("line").toInt(), want[i].line);
    EXPECT_EQ(row.value("column"), want[i].column) << want[i].problem;
    EXPECT_EQ(Str(row.value("problem")).rfind(want[i].problem, 0), 0u) << Str(row.value("problem"));
  }
  // On the terminal the same rows follow one sentence.
  CliRun text = Cli({"batch", "--header", list.path});
  EXPECT_EQ(text.Err(), "corvane-cli batch: " + list.path +
                            ": 3 rows cannot be written:\n  line 3: Column 2 holds a comma, and "
                            "on the tag a comma separates the badge's lines: it would read as "
                            "another line. Nothing was written.\n  line 4: column 1 has 18 "
                            "characters; at most 17 fit\n  line 5: has 2 columns, not 3\n");

  // A script piece not sent is a note object before the error.
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  // The first line is a valid APDU and the second has five digits, so one bad piece is enough to
  // refuse the script.
  TempFile script("odd.apdu", "FFCA000000\nFFCA0\n");
  CliRun a = Cli({"apdu", "--json", script.path});
  // Done ahead of the checks, because a failed ASSERT returns from the test and would leave the
  // variable set.
  unsetenv("PCSCLITE_CSOCK_NAME");
  EXPECT_EQ(a.rc, 1);  // refused before a reader is looked for
  std::vector<QJsonObject> out = JsonLines(a.Out());
  ASSERT_EQ(out.size(), 2u) << a.Out();
  EXPECT_EQ(Str(out[0].value("note")),
            "line 2: \"FFCA0\" was not sent: it has an odd number of hex digits (5).");
  EXPECT_TRUE(out[1].contains("error"));
}

// T0 can be followed by hand: in F2 the upper half F announces TA1, TB1, TC1 and TD1, and the
// lower half 2 gives the number of historical bytes. The check byte makes the XOR from T0 onwards
// zero: 80, 80, 1F, 07 and 18 give 00, but 80, 01 and FF give 7E, which is reported without
// failing the command.
TEST(CliOffline, AtrDecodesEachByte) {
  struct Case {
    std::string hex;
    // A wrong check byte and surplus bytes after the ATR still give 0; an ATR that ends too early
    // gives 1, with the bytes decoded up to that point on standard output.
    int rc;
    std::string out;
  } cases[] = {
      {"3B8F8001804F0CA000000306030001000000006A", 0,
       "ATR  3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A\n"
       "TS   3B  direct convention\n"
       "T0   8F  TD1 follows; 15 historical bytes\n"
       "TD1  80  TD2 follows; protocol T=0\n"
       "TD2  01  protocol T=1\n"
       "Historical bytes (15): 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00\n"
       "     category 80: COMPACT-TLV objects\n"
       "TCK  6A  checks (T0 to TCK XOR to 00)\n"
       "Protocols: T=0, T=1\n"
       "Card: MIFARE Classic 1K\n"},
      {"3BF21800FF8171FE450131325C", 0,
       "ATR  3B F2 18 00 FF 81 71 FE 45 01 31 32 5C\n"
       "TS   3B  direct convention\n"
       "T0   F2  TA1 TB1 TC1 TD1 follow; 2 historical bytes\n"
       "TA1  18  Fi=372, Di=12, f max 5 MHz\n"
       "TB1  00  no programming voltage\n"
       "TC1  FF  extra guard time N=255: the least character spacing\n"
       "TD1  81  TD2 follows; protocol T=1\n"
       "TD2  71  TA3 TB3 TC3 follow; protocol T=1\n"
       "TA3  FE  IFSC=254 bytes (T=1)\n"
       "TB3  45  BWI=4, CWI=5 (T=1)\n"
       "TC3  01  error detection CRC (T=1)\n"
       "Historical bytes (2): 31 32\n"
       "     category 31: proprietary\n"
       "     as text: \"12\"\n"
       "TCK  5C  checks (T0 to TCK XOR to 00)\n"
       "Protocol: T=1\n"},
      // Inverse convention, read back in the direct one; a TCK that is wrong.
      {"03FE7F00", 0,
       "ATR  03 FE 7F 00\n"
       "TS   3F  inverse convention (sent as 03)\n"
       "T0   80  TD1 follows; 0 historical bytes\n"
       "TD1  01  protocol T=1\n"
       "Historical bytes: none\n"
       "TCK  FF  does not check: T0 to TCK XOR to 7E, not 00\n"
       "Protocol: T=1\n"},
      {"3B80801F0718AA", 0,
       "ATR  3B 80 80 1F 07 18 AA\n"
       "TS   3B  direct convention\n"
       "T0   80  TD1 follows; 0 historical bytes\n"
       "TD1  80  TD2 follows; protocol T=0\n"
       "TD2  1F  TA3 follows; global interface bytes (T=15)\n"
       "TA3  07  clock stop not supported; class A (5 V), B (3 V), C (1.8 V)\n"
       "Historical bytes: none\n"
       "TCK  18  checks (T0 to TCK XOR to 00)\n"
       "After the ATR: AA\n"
       "Protocol: T=0\n"},
      {"3B00", 0,
       "ATR  3B 00\nTS   3B  direct convention\nT0   00  0 historical bytes\n"
       "Historical bytes: none\nNo TCK: only T=0 is named.\nProtocol: T=0\n"},
      {"3BF0112233", 1,
       "ATR  3B F0 11 22 33\nTS   3B  direct convention\n"
       "T0   F0  TA1 TB1 TC1 TD1 follow; 0 historical bytes\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli({"atr", c.hex});
    EXPECT_EQ(r.rc, c.rc) << c.hex << r.Err();
    const std::string known = scard::AtrListDescription(c.hex);
    // The "Known as" line appears only where the installed list knows the ATR, so it is added to
    // the expected text under the same condition.
    EXPECT_EQ(r.Out(), c.out + (known.empty() ? "" : "Known as: " + known + "\n")) << c.hex;
  }
}

// The completion as an interactive bash runs it: sourced by hand without a
// word, called with the words a user typed.
TEST(CliOffline, CompletionOffersWhatComesNext) {
  const std::string cli = CORVANE_CLI;
  BashPty bash(cli.substr(0, cli.rfind('/')));
  const std::string completion = CORVANE_COMPLETION;
  EXPECT_EQ(bash.Run("source " + BashPty::Quote(completion)), "");
  // Bash prints back its own registration, which shows that the function is bound to the command
  // name without further options.
  EXPECT_EQ(bash.Run("complete -p corvane-cli"), "complete -F _corvane_cli corvane-cli\n");
  const std::string dir = "/tmp/corvane-complete-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  // The space in the name shows whether the completion keeps such a file as one entry or breaks it
  // into two.
  std::ofstream(dir + "/my list.csv") << "a,b,c\n";
  std::ofstream(dir + "/other.csv") << "a,b,c\n";
  // File names are completed relative to the shell's directory, so it has to be in the prepared
  // one, where just these two files exist.
  EXPECT_EQ(bash.Run("cd " + dir), "");
  const std::string commands = "apdu\natr\nbatch\nread\nreaders\nreset\nshell\nwatch\nwrite\n";
  const std::string readOptions =
      "--help\n--json\n--quiet\n--reader=\n--verbose\n--wait=\n-h\n-q\n-r\n-v\n";
  struct Case {
    // The last word is the one being completed, and an empty one stands for a cursor after a
    // space. Bash splits words at "=", so "--reader=1" can reach the function as three words; the
    // rows cover both the split and the whole form.
    std::vector<std::string> words;
    // One entry a line, or empty where nothing is offered, as for a number of seconds. For
    // "--log=o" kept whole the reply repeats the option, while after a separate "=" it is the file
    // name alone.
    std::string reply;  // sorted
  } cases[] = {
      {{"corvane-cli", ""}, commands},
      {{"corvane-cli", "re"}, "read\nreaders\nreset\n"},
      {{"corvane-cli", "-r", "1", ""}, commands},
      {{"corvane-cli", "--reader=1", "-q", ""}, commands},
      // Options that take a value, before the command.
      {{"corvane-cli", "--columns", "a,b,c", ""}, commands},
      {{"corvane-cli", "--retry", "2", "--wait=3", ""}, commands},
      {{"corvane-cli", "-qr", "1", "ba"}, "batch\n"},
      {{"corvane-cli", "--log", "o"}, "other.csv\n"},
      {{"corvane-cli", "read", "-r", "1", ""}, readOptions},
      {{"corvane-cli", "-r", "1", "read", ""}, readOptions},
      {{"corvane-cli", "read", "--reader", "=", "1", ""}, readOptions},
      {{"corvane-cli", "batch", "--del"}, "--delimiter=\n"},
      {{"corvane-cli", "batch", "-r", "1", ""}, "my list.csv\nother.csv\n"},
      {{"corvane-cli", "batch", "my"}, "my list.csv\n"},
      {{"corvane-cli", "batch", "-", "--del"}, "--delimiter=\n"},
      {{"corvane-cli", "batch", "--failed", "=", "o"}, "other.csv\n"},
      {{"corvane-cli", "batch", "--log=o"}, "--log=other.csv\n"},
      {{"corvane-cli", "write", "--wait="}, ""},
      {{"corvane-cli", "write", "--wait", "="}, ""},
      {{"corvane-cli", "atr", "--j"}, "--json\n"},
      {{"corvane-cli", "reset", "--", ""}, ""},
      {{"corvane-cli", "--v"}, "--verbose\n--version\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    // Only labels a failure; the words themselves are passed on as a list, so empty ones are kept.
    for (const std::string& w : c.words) words += w + " ";
    EXPECT_EQ(bash.Complete(c.words), c.reply) << words;
  }
  // Takes the two files along with the directory.
  std::filesystem::remove_all(dir);
}

// The accepted texts cover a missing last line end, CRLF, doubled quotes, a line end inside
// quotes, a skipped blank line and a byte order mark that must not end up in the first cell.
// Refused are a quote left open, a quote inside an unquoted cell, and text after a closing quote.
TEST(Csv, Rfc4180) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    std::string text;
    bool ok;
    // Compared only for texts that parse, so the refused rows leave it empty.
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
      // A refused text has to come with a reason; its wording is left open here.
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
