// `corvane --batch` as a shell meets it: a bad line or a list that cannot be
// read ends with exit status 2 and words on standard error, before any
// window shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/option_table.h"

namespace {

struct Outcome {
  int rc = -1;
  std::string out;  // standard output and error together
};

Outcome Corvane(const std::string& args) {
  Outcome r;
  FILE* p = popen(("QT_QPA_PLATFORM=offscreen " CORVANE_BIN " " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(DeskCommand, BadLinesAndUnreadableListsSayWhy) {
  const std::string latin = "/tmp/corvane-desk-cmd-" + std::to_string(getpid()) + ".csv";
  std::ofstream(latin, std::ios::binary) << "a,b,c\nJ\xF6rg,b,c\n";
  struct Case {
    std::string args;
    int rc;
    std::string says;
  } cases[] = {
      {"--help", 0, "Usage: corvane [--batch FILE.csv"},
      {"--batch", 2, "corvane: --batch needs the list's file\nUsage: "},
      {"--header", 2, "corvane: --batch needs the list's file"},
      {"--batch x.csv --columns a,b", 2, "--columns names three columns"},
      {"--batch x.csv --frobnicate", 2, "corvane: unknown option --frobnicate\nUsage: "},
      // corvane-cli's options that the desk does not take.
      {"--batch x.csv --retry 2", 2, "corvane: unknown option --retry\n"},
      {"--batch x.csv -q", 2, "corvane: unknown option -q\n"},
      {"--batch x.csv --wipe=yes", 2, "corvane: --wipe takes no value\n"},
      {"--batch=x.csv --log", 2, "corvane: --log needs a file\n"},
      {"--batch x.csv extra", 2, "corvane: \"extra\" is no option; the list comes after --batch\n"},
      // An empty reader is no reader, not the first one.
      {"--batch /nonexistent/list.csv --reader ''", 2,
       "corvane: --reader is empty; it takes a reader's index or a unique part of its name\n"},
      {"--batch /nonexistent/list.csv -r ''", 2, "corvane: -r is empty; it takes"},
      // An empty log is no log, not a desk without one.
      {"--batch /nonexistent/list.csv --log=", 2,
       "corvane: --log is empty; it takes a file's name\n"},
      // The words of the line are shown, never raw.
      {"--batch x.csv --columns \"$(printf 'a\\033[2J,b')\"", 2,
       "three columns: aU+001B[2J,b (as in"},
      // Every form of a value: the list is read, and cannot be.
      {"--batch=/nonexistent/list.csv -r1 --header --columns=A,B,C --log /tmp/x.csv", 2,
       "corvane: cannot read /nonexistent/list.csv (No such file or directory)"},
      {"--reader 0 --wipe --id Mail --batch /nonexistent/list.csv", 2,
       "corvane: cannot read /nonexistent/list.csv (No such file or directory)"},
      {"--batch /nonexistent/list.csv", 2,
       "corvane: cannot read /nonexistent/list.csv (No such file or directory)"},
      {"--batch " + latin, 2,
       "is not UTF-8 (line 2, byte 7). A spreadsheet's export in Windows-1252 converts with: "
       "iconv -f WINDOWS-1252 -t UTF-8 "},
  };
  for (const Case& c : cases) {
    Outcome r = Corvane(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  remove(latin.c_str());
}

// The usage and the man page name every option of the desk's in the table.
TEST(DeskCommand, UsageAndManPageNameEveryOption) {
  const std::string usage = Corvane("--help").out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/docs/man/corvane.1");
  std::stringstream man;
  man << in.rdbuf();
  std::string text = man.str();
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  for (const cli::opts::Option& o : cli::opts::Table()) {
    if (!(o.where & cli::opts::kDesk)) continue;
    const std::string name = std::string("--") + o.name;
    EXPECT_NE(usage.find(" " + name), std::string::npos) << name << "\n" << usage;
    EXPECT_TRUE(std::regex_search(text, std::regex(name + "([^a-z-]|$)"))) << name;
  }
}

}  // namespace
