// The option table's parser: corvane-cli's words in every order and form,
// `corvane --batch`'s, and the errors each says.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// What was parsed, in one line: "cmd | --name=value ... | args" or the error.
std::string Shown(const cli::opts::Parsed& p, const std::string& why) {
  std::string out = p.command + " |";
  for (const cli::opts::Given& g : p.options)
    out += " --" + std::string(g.option->name) + (g.option->TakesValue() ? "=" + g.value : "");
  out += " |";
  for (const std::string& a : p.args) out += " " + a;
  return why.empty() ? out : out + " ! " + why;
}

TEST(CliOptionTable, CommandLinesInEveryOrderAndForm) {
  struct Case {
    Words words;
    std::string parsed;
  } cases[] = {
      // Before or after the command, and after its arguments.
      {{"write", "-r", "1", "a", "b", "c"}, "write | --reader=1 | a b c"},
      {{"-r", "1", "write", "a", "b", "c"}, "write | --reader=1 | a b c"},
      {{"write", "a", "b", "c", "--reader", "1"}, "write | --reader=1 | a b c"},
      {{"--columns", "A,B,C", "batch", "f.csv"}, "batch | --columns=A,B,C | f.csv"},
      {{"--retry", "2", "batch", "f.csv"}, "batch | --retry=2 | f.csv"},
      {{"--retry", "2", "--columns", "a,b,c", "batch", "f.csv"},
       "batch | --retry=2 --columns=a,b,c | f.csv"},
      {{"--log", "l.csv", "-r", "x", "write"}, "write | --log=l.csv --reader=x |"},
      // "=" and the next word; short with the value joined or apart.
      {{"--reader=Corvane 00", "read"}, "read | --reader=Corvane 00 |"},
      {{"--reader=", "read"}, "read | --reader= |"},
      {{"--columns=a,b=c,d", "batch", "f"}, "batch | --columns=a,b=c,d | f"},
      {{"-rCorvane", "read"}, "read | --reader=Corvane |"},
      {{"read", "-r1"}, "read | --reader=1 |"},
      {{"-r", "1", "read"}, "read | --reader=1 |"},
      // Flags bundled, before a letter that takes the rest or the next word.
      {{"-qv", "read"}, "read | --quiet --verbose |"},
      {{"-qr", "1", "read"}, "read | --quiet --reader=1 |"},
      {{"read", "-vqr2"}, "read | --verbose --quiet --reader=2 |"},
      {{"-rq", "read"}, "read | --reader=q |"},
      // A value is the next word whatever it looks like.
      {{"--log", "--json", "write"}, "write | --log=--json |"},
      {{"read", "-r", "-1"}, "read | --reader=-1 |"},
      // "--" ends the options; "-" alone is an argument (standard input).
      {{"batch", "-"}, "batch | | -"},
      {{"-q", "apdu", "-", "--step"}, "apdu | --quiet --step | -"},
      {{"write", "--", "-a", "--b", "-"}, "write | | -a --b -"},
      {{"write", "-q", "--", "--json", "x", "y"}, "write | --quiet | --json x y"},
      {{"--", "write", "a"}, "write | | a"},
      {{"-q", "--", "-x", "-r", "1"}, "-x | --quiet | -r 1"},
      // No command, or one no one knows: the options still count (--json).
      {{"--version"}, " | --version |"},
      {{"-h"}, " | --help |"},
      {{}, " | |"},
      {{"frobnicate", "--json", "--columns", "a,b,c"}, "frobnicate | --json --columns=a,b,c |"},
      // Errors: the option in words, what came before it kept.
      {{"write", "--bogus", "a"}, "write | | ! unknown option --bogus"},
      {{"--bogus", "write"}, "write | | ! unknown option --bogus"},
      {{"--bogus=1", "write"}, "write | | ! unknown option --bogus"},
      {{"-q", "write", "-x"}, "write | --quiet | ! unknown option -x"},
      {{"write", "-qx"}, "write | --quiet | ! unknown option -x"},
      {{"write", "-\xC3\xA9"}, "write | | ! unknown option -\xC3\xA9"},
      {{"--help", "write", "--columns=a,b,c"}, "write | --help | ! unknown option --columns"},
      {{"atr", "-r", "1", "3B00"}, "atr | | ! unknown option -r"},
      {{"-r", "1"}, " | --reader=1 |"},
      {{"--wait", "3"}, " | --wait=3 |"},
      {{"--bogus"}, " | | ! unknown option --bogus"},
      {{"read", "--wait"}, "read | | ! --wait needs a number of seconds"},
      {{"read", "-r"}, "read | | ! -r needs a reader"},
      {{"read", "-qr"}, "read | --quiet | ! -r needs a reader"},
      {{"batch", "f", "--log"}, "batch | | f ! --log needs a file"},
      {{"batch", "f", "--columns"}, "batch | | f ! --columns needs three column names"},
      {{"read", "--quiet=x"}, "read | | ! --quiet takes no value"},
      {{"read", "--json="}, "read | | ! --json takes no value"},
      {{"--batch", "l.csv", "write"}, "write | | ! unknown option --batch"},
  };
  for (const Case& c : cases) {
    cli::opts::Parsed p;
    const std::string why = cli::opts::ParseCommandLine(c.words, &p);
    std::string words;
    for (const std::string& w : c.words) words += "[" + w + "] ";
    EXPECT_EQ(Shown(p, why), c.parsed) << words;
  }
}

TEST(CliOptionTable, TheDesksWords) {
  struct Case {
    Words words;
    std::string parsed;
  } cases[] = {
      {{"--batch", "l.csv", "--header", "-r", "2", "--log=x.csv"},
       " | --batch=l.csv --header --reader=2 --log=x.csv |"},
      {{"--batch=l.csv", "--store", "postgresql://u@h/db", "--id", "Mail", "--wipe"},
       " | --batch=l.csv --store=postgresql://u@h/db --id=Mail --wipe |"},
      {{"--columns", "A,B,C", "--batch", "l.csv", "-rPCD"},
       " | --columns=A,B,C --batch=l.csv --reader=PCD |"},
      {{"--batch", "l.csv", "extra"}, " | --batch=l.csv | extra"},
      {{"--batch"}, " | | ! --batch needs the list's file"},
      {{"--batch", "l.csv", "--retry", "2"}, " | --batch=l.csv | ! unknown option --retry"},
      {{"--batch", "l.csv", "--wipe=yes"}, " | --batch=l.csv | ! --wipe takes no value"},
      {{"--batch", "l.csv", "-q"}, " | --batch=l.csv | ! unknown option -q"},
      {{"--batch", "l.csv", "--log"}, " | --batch=l.csv | ! --log needs a file"},
  };
  for (const Case& c : cases) {
    cli::opts::Parsed p;
    const std::string why = cli::opts::ParseWords(c.words, cli::opts::kDesk, &p);
    std::string words;
    for (const std::string& w : c.words) words += "[" + w + "] ";
    EXPECT_EQ(Shown(p, why), c.parsed) << words;
  }
}

// What the parser and the texts take for granted of the table.
TEST(CliOptionTable, EveryRowCanBeParsedAndShown) {
  std::set<std::string> names;
  std::set<char> letters;
  for (const cli::opts::Option& o : cli::opts::Table()) {
    const std::string name = o.name;
    // One meaning per name and letter: whether the next word is a value is
    // known before the command is.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(!o.letter || letters.insert(o.letter).second) << name;
    EXPECT_EQ(&cli::opts::Find(o.id), &o) << name;
    EXPECT_TRUE(o.where) << name;
    EXPECT_EQ(o.TakesValue(), o.need != nullptr) << name;
    EXPECT_EQ(o.TakesValue(), o.kind != cli::opts::Value::kNone) << name;
    EXPECT_TRUE(!(o.where & (cli::opts::kEveryCommand | cli::opts::kTool)) || o.help) << name;
    EXPECT_TRUE(!(o.where & cli::opts::kDesk) || o.help || o.deskHelp) << name;
    EXPECT_FALSE(name.empty() || name[0] == '-' || name.find('=') != std::string::npos) << name;
  }
  for (const cli::opts::Command& c : cli::opts::Commands()) {
    EXPECT_EQ(cli::opts::FindCommand(c.name), &c);
    // A command's options begin with '-': a command's name never does.
    EXPECT_NE(c.name[0], '-');
  }
  // Every help line fits a terminal of 80 columns.
  for (unsigned where : {unsigned(cli::opts::kTool), unsigned(cli::opts::kBatch), unsigned(cli::opts::kDesk)}) {
    const std::string lines = cli::opts::OptionLines(where, where == cli::opts::kDesk);
    size_t at = 0;
    for (size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(end - at, 79u) << lines.substr(at, end - at);
  }
}

TEST(CliOptionTable, ThreeColumns) {
  struct Case {
    std::string list;
    std::vector<std::string> columns;  // empty: refused
  } cases[] = {
      {"A,B,C", {"A", "B", "C"}},
      {"First name,,Role", {"First name", "", "Role"}},
      {"A,B", {}},
      {"A,B,C,D", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::string why;
    const bool ok = cli::opts::ThreeColumns(c.list, &got, &why);
    EXPECT_EQ(ok, !c.columns.empty()) << c.list;
    if (ok) {
      EXPECT_EQ(got, c.columns) << c.list;
    } else {
      EXPECT_EQ(why.rfind("--columns names three columns: " + c.list, 0), 0u) << why;
    }
  }
}

}  // namespace
