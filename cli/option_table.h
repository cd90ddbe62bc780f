// Every option of corvane-cli and of `corvane --batch` in one table: which
// commands take it, whether it takes a value, its help line. The parser, the
// help texts' option lists and the shell completion's lists are made from it,
// so no second list can disagree. Plain C++, for every platform built on.
#pragma once

#include <string>
#include <vector>

namespace cli::opts {

// Where an option is taken: a corvane-cli command, corvane-cli before any
// command (kTool: listed in its help and offered there by the completion),
// or `corvane --batch`.
enum Where : unsigned {
  kReaders = 1u << 0,
  kWrite = 1u << 1,
  kBatch = 1u << 2,
  kRead = 1u << 3,
  kApdu = 1u << 4,
  kReset = 1u << 5,
  kAtr = 1u << 6,
  kShell = 1u << 7,
  kWatch = 1u << 8,
  kTool = 1u << 9,
  kDesk = 1u << 10,
};
constexpr unsigned kEveryCommand =
    kReaders | kWrite | kBatch | kRead | kApdu | kReset | kAtr | kShell | kWatch;
// The commands that talk to a card on a reader.
constexpr unsigned kOnReader = kWrite | kBatch | kRead | kApdu | kReset | kShell;

struct Command {
  const char* name;
  Where where;
};
// corvane-cli's commands, in the order its help lists them.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

enum class Id {
  kReader,
  kWait,
  kVerify,
  kNoVerify,
  kDryRun,
  kHeader,
  kColumns,
  kDelimiter,
  kRetry,
  kDrop,
  kWipe,
  kFailed,
  kLog,
  kStore,
  kStep,
  kLenient,
  kList,
  kId,
  kJson,
  kQuiet,
  kVerbose,
  kHelp,
  kVersion,
};

// What a value is, for the shell to complete it.
enum class Value { kNone, kText, kReader, kFile };

struct Option {
  Id id;
  const char* name;   // the long name, without "--"
  char letter;        // the short one; 0 for none
  const char* value;  // the value's name in help ("SECONDS"); nullptr for a flag
  const char* need;   // what a missing value is: "--wait needs a number of seconds"
  Value kind;
  unsigned where;        // Where bits
  const char* help;      // its line in corvane-cli's help
  const char* deskHelp;  // in corvane's, where it says something else; nullptr: `help`
  bool TakesValue() const { return value != nullptr; }
};
const std::vector<Option>& Table();
const Option& Find(Id id);

struct Given {
  const Option* option;
  std::string value;    // "" for a flag
  std::string spelled;  // as typed: "-r", "--reader"
};

struct Parsed {
  std::string command;  // the command's word as given; "" for none
  std::vector<Given> options;
  std::vector<std::string> args;
  bool Has(Id id) const;
};

// corvane-cli's words (argv without the program): the command is the first
// word that is neither an option nor an option's value; options come before
// or after it, "--opt=value" or "--opt value", "-rR" or "-r R", flags
// bundled ("-qv"), and "--" ends them ("-" alone is an argument). `command`
// is set first, so a usage error can name it; it may name no command (the
// caller says so). Returns "" or the error in words; what came before the
// error is kept (a --help there still counts).
std::string ParseCommandLine(const std::vector<std::string>& words, Parsed* out);

// The options of one place alone (`corvane --batch`: kDesk), over every word.
std::string ParseWords(const std::vector<std::string>& words, unsigned where, Parsed* out);

// The lines that list the options of `where` with their help, as a help
// text shows them: "  -r, --reader=READER  an index ...", wrapped to 80
// columns. `desk`: corvane's spelling ("--log FILE.csv") and help lines.
std::string OptionLines(unsigned where, bool desk = false);

// `text` wrapped to 79 columns, each line after the first indented by `indent`.
std::string Wrap(const std::string& text, size_t indent);

// The shell functions the bash completion's script takes its lists from:
// the commands, each command's options, and what each option's value is.
std::string BashLists();

// A reader option's value: an empty one names no reader (a script's unset
// variable), so it is refused rather than taken for the first reader.
// False with `why`.
bool NamesReader(const Given& given, std::string* why);
// False with `why` when a file option (--log, --failed) was given empty: a
// script's empty variable would leave the file out without a word.
bool NamesFile(const Given& given, std::string* why);

// "A,B,C" to the three names; false with `why` when it is not three.
bool ThreeColumns(const std::string& list, std::vector<std::string>* columns, std::string* why);

}  // namespace cli::opts
