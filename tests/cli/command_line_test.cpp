// A Windows command line cut into arguments as the C runtime cuts it, for
// corvane-cli.exe's UTF-8 arguments (checked on Linux too: the rules are
// plain text rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, CutAsTheCRuntimeCutsIt) {
  const struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"corvane-cli.exe readers", {"corvane-cli.exe", "readers"}},
      {"\"C:\\Program Files\\Corvane\\corvane-cli.exe\" write",
       {"C:\\Program Files\\Corvane\\corvane-cli.exe", "write"}},
      {"cli  write \t \"Anna Schröder\" \"Team Blue\" \"\"",
       {"cli", "write", "Anna Schröder", "Team Blue", ""}},
      {"cli apdu Z:\\work\\script.apdu", {"cli", "apdu", "Z:\\work\\script.apdu"}},
      // Backslashes count only before a quote.
      {"cli a\\\\b \"c:\\\\\" d\\\"e \"f\\\\\\\"g\"", {"cli", "a\\\\b", "c:\\", "d\"e", "f\\\"g"}},
      {"cli \"say \"\"hi\"\"\" x", {"cli", "say \"hi\"", "x"}},
      {"cli ab\"c d\"e", {"cli", "abc de"}},
      {"cli \"unclosed quote", {"cli", "unclosed quote"}},
      {"\"prog name\"x y", {"prog namex", "y"}},
      {"cli   ", {"cli"}},
      {"cli Łódź 梅 😀", {"cli", "Łódź", "梅", "😀"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::console::SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
