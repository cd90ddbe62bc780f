// `corvane --batch` as a shell meets it: a bad line or a list that cannot be
// read ends with exit status 2 and words on standard error, before any
// window shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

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
      {"--batch", 2, "corvane: --batch needs a value\nUsage: "},
      {"--header", 2, "corvane: --batch needs the list's file"},
      {"--batch x.csv --columns a,b", 2, "--columns names three columns"},
      {"--batch x.csv --frobnicate", 2, "unknown option --frobnicate"},
      {"--batch /nonexistent/list.csv", 2, "corvane: cannot read /nonexistent/list.csv"},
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

}  // namespace
