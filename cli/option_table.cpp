/*
 * Keeps one row per command and per option, and makes parsed command lines, help text and bash
 * completion lists from those rows. ParseCommandLine works in two passes: OptionEnd steps over
 * options and their values to find the command, then Parse hands the option words to TakeOption
 * with that command's places. The two must therefore agree on where an option ends. OptionLines
 * and BashLists walk the same rows, filtered by their Where bits. The tables are function statics
 * that never change, so the row pointers kept in Given stay valid.
 */
#include "cli/option_table.h"

#include <algorithm>

namespace cli::opts {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"readers", kReaders}, {"write", kWrite}, {"batch", kBatch},
      {"read", kRead},       {"apdu", kApdu},   {"reset", kReset},
      {"atr", kAtr},         {"shell", kShell}, {"watch", kWatch},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// A row that takes a value needs value, need and a kind other than kNone together: TakesValue
// looks at value alone, TakeOption appends need to its error, and BashLists goes by kind. Names
// and letters must be unique over the whole table, whatever the places, since ByName and ByLetter
// return the first match.
const std::vector<Option>& Table() {
  // In the order the help texts list them.
  static const std::vector<Option> table = {
      {Id::kList, "batch", 0, "FILE.csv", "the list's file", Value::kFile, kDesk, nullptr,
       "open the badge desk on the list; it waits for the first tag at once"},
      {Id::kReader, "reader", 'r', "READER", "a reader", Value::kReader, kOnReader | kTool | kDesk,
       "an index or a unique part of a reader's name (case does not matter); the first reader "
       "when not given, never when given empty",
       nullptr},
      {Id::kWait, "wait", 0, "SECONDS", "a number of seconds", Value::kText,
       kWrite | kBatch | kRead, "the longest wait for a tag, in seconds", nullptr},
      {Id::kVerify, "verify", 0, nullptr, nullptr, Value::kNone, kWrite | kBatch,
       "read the written pages back and compare (the default)", nullptr},
      {Id::kNoVerify, "no-verify", 0, nullptr, nullptr, Value::kNone, kWrite | kBatch,
       "do not read the written pages back", nullptr},
      {Id::kDryRun, "dry-run", 0, nullptr, nullptr, Value::kNone, kWrite,
       "only print the page commands; no reader is needed", nullptr},
      {Id::kHeader, "header", 0, nullptr, nullptr, Value::kNone, kBatch | kDesk,
       "the first row names the columns and is no badge", "the first row names the columns"},
      {Id::kColumns, "columns", 0, "A,B,C", "three column names", Value::kText, kBatch | kDesk,
       "the three lines from the columns of these names in the first row (implies --header)",
       nullptr},
      {Id::kId, "id", 0, "COLUMN", "a column", Value::kText, kDesk, nullptr,
       "a column that names each row once (a ticket number, a mail; by header name or number "
       "from 1): a reopened desk knows rows by it, whatever else changed"},
      {Id::kDelimiter, "delimiter", 0, "C", "a character", Value::kText, kBatch,
       "the CSV delimiter; without it ';' when the first row has no ',' but has ';'", nullptr},
      {Id::kRetry, "retry", 0, "N", "a number", Value::kText, kBatch,
       "after a failed write, try the row again on the next tag, up to N times", nullptr},
      {Id::kDrop, "drop", 0, nullptr, nullptr, Value::kNone, kWrite | kBatch,
       "leave out what has no badge code and no close form (an emoji) instead of refusing its "
       "line",
       nullptr},
      {Id::kWipe, "wipe", 0, nullptr, nullptr, Value::kNone, kWrite | kBatch | kDesk,
       "clear the pages after the badge to the end of the tag's data area (00), read back with "
       "it, so no earlier badge stays readable",
       nullptr},
      {Id::kFailed, "failed", 0, "FILE.csv", "a file", Value::kFile, kBatch,
       "write the rows not written to FILE.csv as the list has them, with its header, to run "
       "them again",
       nullptr},
      {Id::kLog, "log", 0, "FILE.csv", "a file", Value::kFile, kWrite | kBatch | kDesk,
       "append a row per badge: time, reader, tag UID, the three lines, the outcome (a file "
       "that cannot be opened is refused before the first tag)",
       "the audit log (default: the list's name with -log.csv)"},
      {Id::kStore, "store", 0, "URI", "a PostgreSQL URI", Value::kText, kBatch | kDesk,
       "share the list with badge desks and other batches through PostgreSQL "
       "(postgresql://USER@HOST/DB; default: CORVANE_STORE)",
       "share the list with other desks and batches through PostgreSQL "
       "(postgresql://USER@HOST/DB; default: CORVANE_STORE)"},
      {Id::kStep, "step", 0, nullptr, nullptr, Value::kNone, kApdu,
       "wait for Enter after each APDU", nullptr},
      {Id::kLenient, "lenient", 0, nullptr, nullptr, Value::kNone, kApdu,
       "leave out the pieces of a script that cannot be sent, and send the rest", nullptr},
      {Id::kJson, "json", 0, nullptr, nullptr, Value::kNone, kEveryCommand | kTool,
       "one JSON object per result line, notes and errors included", nullptr},
      {Id::kQuiet, "quiet", 'q', nullptr, nullptr, Value::kNone, kEveryCommand | kTool,
       "only results and errors", nullptr},
      {Id::kVerbose, "verbose", 'v', nullptr, nullptr, Value::kNone, kEveryCommand | kTool,
       "every PC/SC call with its code, and the card state of every poll, on standard error",
       nullptr},
      {Id::kHelp, "help", 'h', nullptr, nullptr, Value::kNone, kEveryCommand | kTool | kDesk,
       "this help", nullptr},
      {Id::kVersion, "version", 0, nullptr, nullptr, Value::kNone, kTool, "the version", nullptr},
  };
  return table;
}

const Option& Find(Id id) {
  for (const Option& o : Table())
    if (o.id == id) return o;
  return Table().front();  // every Id has its row; a test holds that
}

// Tells whether the option was given, not whether it won: after "--no-verify --verify" it is true
// for both.
bool Parsed::Has(Id id) const {
  return std::any_of(options.begin(), options.end(),
                     [id](const Given& g) { return g.option->id == id; });
}

namespace {

const Option* ByName(const std::string& name) {
  for (const Option& o : Table())
    if (name == o.name) return &o;
  return nullptr;
}

const Option* ByLetter(char letter) {
  for (const Option& o : Table())
    if (o.letter && letter == o.letter) return &o;
  return nullptr;
}

// "-" alone and "" are arguments, but "-5" counts as an option and needs a "--" before it to be
// one. The length test also lets the callers look at word[1].
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// "-x" for a letter that can be shown; the whole word for a byte of a
// longer character.
std::string ShortSpelling(const std::string& word, size_t at) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // below 0x80.
  const unsigned char c = static_cast<unsigned char>(word[at]);
  return c < 0x80 ? std::string("-") + word[at] : word;
}

// The words of an option from words[*i] on, into `out`; *i moves past a
// value taken from the next word. `where`: the places whose options count.
std::string TakeOption(const std::vector<std::string>& words, size_t* i, unsigned where,
                       Parsed* out) {
  const std::string& w = words[*i];
  // Without a value in the same word the next one is taken, whatever it looks like: "--log --json"
  // gives --log the value "--json". OptionEnd follows the same rule, so a value is not mistaken
  // for the command.
  auto take = [&](const Option* o, const std::string& spelled, const std::string* value) {
    if (value) {
      out->options.push_back({o, *value, spelled});
    } else if (*i + 1 < words.size()) {
      out->options.push_back({o, words[++*i], spelled});
    } else {
      return spelled + " needs " + o->need;
    }
    return std::string();
  };
  if (w[1] == '-') {
    const size_t eq = w.find('=');
    const std::string spelled = w.substr(0, eq);
    const Option* o = ByName(spelled.substr(2));
    if (!o || !(o->where & where)) return "unknown option " + spelled;
    if (!o->TakesValue()) {
      if (eq != std::string::npos) return spelled + " takes no value";
      out->options.push_back({o, "", spelled});
      return "";
    }
    const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
    // "--reader=" passes a pointer to an empty value, not null. Null would take the next word
    // instead, and NamesReader would have no empty value to refuse.
    return take(o, spelled, eq == std::string::npos ? nullptr : &value);
  }
  // The first letter that takes a value ends the loop: "-qvr2" adds -q, then -v, then -r with "2",
  // and "-qvr 2" gives the same. After "-qx" the -q stays in `out` although x is an error.
  for (size_t k = 1; k < w.size(); ++k) {
    const Option* o = ByLetter(w[k]);
    if (!o || !(o->where & where)) return "unknown option " + ShortSpelling(w, k);
    const std::string spelled = std::string("-") + w[k];
    if (!o->TakesValue()) {
      out->options.push_back({o, "", spelled});
      continue;
    }
    // The rest of the word is the value ("-rR"), or else the next word.
    const std::string rest = w.substr(k + 1);
    return take(o, spelled, rest.empty() ? nullptr : &rest);
  }
  return "";
}

// Where words[i], an option, ends: the next word is its value when it
// takes one and did not get it in the same word. Names are the same
// everywhere in the table, so this holds before the command is known.
size_t OptionEnd(const std::vector<std::string>& words, size_t i) {
  const std::string& w = words[i];
  if (w[1] == '-') {
    const size_t eq = w.find('=');
    const Option* o = ByName(w.substr(2, eq == std::string::npos ? eq : eq - 2));
    // With the value missing this is an index past the last word; ParseCommandLine's loop then
    // ends, and TakeOption reports the gap.
    return o && o->TakesValue() && eq == std::string::npos ? i + 1 : i;
  }
  for (size_t k = 1; k < w.size(); ++k) {
    const Option* o = ByLetter(w[k]);
    if (!o) return i;  // an error, whatever follows
    if (o->TakesValue()) return k + 1 == w.size() ? i + 1 : i;
  }
  return i;
}

// The second pass, over every word but the one at index `command`; words.size() there skips none.
// The first error ends it.
std::string Parse(const std::vector<std::string>& words, unsigned where, size_t command,
                  Parsed* out) {
  bool ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == command) continue;
    const std::string& w = words[i];
    // After "--" each word is an argument, a second "--" included.
    if (ended || !IsOption(w)) {
      out->args.push_back(w);
    } else if (w == "--") {
      ended = true;
    } else if (std::string why = TakeOption(words, &i, where, out); !why.empty()) {
      return why;
    }
  }
  return "";
}

}  // namespace

// The command decides which options are known, so it is found first. In "--wait 5 write" OptionEnd
// moves from word 0 to word 1, word 2 becomes the command, and Parse reads --wait with kWrite. In
// "--wait 5 atr" the same steps end in "unknown option --wait".
std::string ParseCommandLine(const std::vector<std::string>& words, Parsed* out) {
  size_t command = words.size();
  bool ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (ended || !IsOption(w)) {
      command = i;
      break;
    }
    if (w == "--")
      ended = true;  // the command may still follow
    else
      i = OptionEnd(words, i);
  }
  // Without a command, or with one no one knows, the options are read as
  // any command's: that the command is missing or unknown is said first,
  // and --json counts.
  unsigned where = kEveryCommand | kTool;
  if (command < words.size()) {
    out->command = words[command];
    if (const Command* c = FindCommand(out->command)) where = c->where;
  }
  return Parse(words, where, command, out);
}

std::string ParseWords(const std::vector<std::string>& words, unsigned where, Parsed* out) {
  return Parse(words, where, words.size(), out);
}

std::string Wrap(const std::string& text, size_t indent) {
  constexpr size_t kWidth = 79;
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The first line counts as starting at `indent` too, since the caller puts that much before
    // it. With an indent of 25 and 40 characters in the line, a word of 13 ends at 79 and fits;
    // one of 14 goes to a new line.
    const size_t column = indent + line.size();
    if (!line.empty() && column + 1 + word.size() > kWidth) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line;
}

namespace {

// Both beginnings are eight characters long, so the long names line up whether or not there is a
// letter.
std::string LeftPart(const Option& o, bool desk) {
  std::string left = o.letter ? std::string("  -") + o.letter + ", --" : "      --";
  left += o.name;
  if (o.value) left += (desk ? " " : "=") + std::string(o.value);
  return left;
}

}  // namespace

// The first loop finds the column where the help starts: the widest left part plus two blanks. A
// part that would pass kMaxColumn does not widen it and has its help on the next line instead. For
// the batch command --failed=FILE.csv is widest with 23 characters, so the help starts after 25.
std::string OptionLines(unsigned where, bool desk) {
  constexpr size_t kMaxColumn = 26;
  std::vector<const Option*> listed;
  size_t column = 8;
  for (const Option& o : Table()) {
    if (!(o.where & where)) continue;
    listed.push_back(&o);
    const size_t width = LeftPart(o, desk).size() + 2;
    if (width <= kMaxColumn) column = std::max(column, width);
  }
  std::string out;
  for (const Option* o : listed) {
    std::string left = LeftPart(*o, desk);
    const char* help = desk && o->deskHelp ? o->deskHelp : o->help;
    if (left.size() + 2 > column)
      left += "\n" + std::string(column, ' ');
    else
      left.resize(column, ' ');
    // Some rows, such as --id, have only deskHelp; without `desk` their null help must not reach
    // Wrap, which takes a string.
    out += left + Wrap(help ? help : "", column) + "\n";
  }
  return out;
}

namespace {

// The options of `where` as the completion offers them: "-r", "--reader=".
// `every`: only those all the places of `where` take.
std::string CompletionWords(unsigned where, bool every = false) {
  std::string words;
  auto add = [&words](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
  for (const Option& o : Table()) {
    // With `every`, a row must hold all bits of `where`. For kEveryCommand that leaves --json,
    // --quiet, --verbose and --help; --reader drops out, as readers, atr and watch do not take it.
    if (every ? (o.where & where) != where : !(o.where & where)) continue;
    if (o.letter) add(std::string("-") + o.letter);
    add(std::string("--") + o.name + (o.value ? "=" : ""));
  }
  return words;
}

constexpr unsigned kCli = kEveryCommand | kTool;

}  // namespace

// Writes bash source: the command list, a function from a command to its options, and one from an
// option word to the kind of its value. Names go unescaped into quotes, case patterns and a
// regular expression, so they must hold no character special to bash.
std::string BashLists() {
  std::string out = "_corvane_cli_commands=\"";
  // The first command is told by its address, which works because Commands() returns the same
  // vector on each call.
  for (const Command& c : Commands()) out += std::string(&c == &Commands()[0] ? "" : " ") + c.name;
  out +=
      "\"\n\n"
      "# The options a command takes (\"\" before the command), in\n"
      "# _corvane_cli_opts.\n"
      "_corvane_cli_options_of() {\n"
      "  case $1 in\n"
      "    \"\") _corvane_cli_opts=\"" +
      CompletionWords(kTool) + "\" ;;\n";
  for (const Command& c : Commands())
    out += std::string("    ") + c.name + ") _corvane_cli_opts=\"" + CompletionWords(c.where) +
           "\" ;;\n";
  // An unknown command: the options every command takes.
  out += "    *) _corvane_cli_opts=\"" + CompletionWords(kEveryCommand, true) + "\" ;;\n";
  out +=
      "  esac\n"
      "}\n\n"
      "# What an option word waits for as the next word, in _corvane_cli_value:\n"
      "# reader, file, text, or \"\" for none.\n"
      "_corvane_cli_value_of() {\n"
      "  _corvane_cli_value=\n"
      "  case $1 in\n";
  // kNone is not listed, so a flag matches no branch and its value stays empty. Spellings of one
  // kind share a branch, as in "-r | --reader".
  const struct {
    Value kind;
    const char* word;
  } kinds[] = {{Value::kReader, "reader"}, {Value::kFile, "file"}, {Value::kText, "text"}};
  std::string flags, valueLetters;
  for (const auto& k : kinds) {
    std::string names;
    for (const Option& o : Table()) {
      if (!(o.where & kCli) || o.kind != k.kind) continue;
      if (o.letter) names += std::string(names.empty() ? "" : " | ") + "-" + o.letter;
      names += std::string(names.empty() ? "" : " | ") + "--" + o.name;
    }
    if (!names.empty()) out += "    " + names + ") _corvane_cli_value=" + k.word + " ;;\n";
  }
  out += "  esac\n";
  // Gathers the letters of the flags, "qvh" with the rows above. The pattern "^-[qvh]+r$" then
  // matches "-qr" but not "-r" alone, which the case has handled.
  for (const Option& o : Table())
    if (o.letter && (o.where & kCli) && !o.TakesValue()) flags += o.letter;
  // Flags bundled before a letter that takes a value: "-qr".
  for (const auto& k : kinds)
    for (const Option& o : Table())
      if (o.letter && (o.where & kCli) && o.kind == k.kind)
        out += "  [[ -z $_corvane_cli_value && $1 =~ ^-[" + flags + "]+" + o.letter +
               "$ ]] && _corvane_cli_value=" + k.word + "\n";
  // Without this the function would return the status of its last test, a failure for each word
  // that is no such bundle.
  out += "  return 0\n}\n";
  return out;
}

bool NamesReader(const Given& given, std::string* why) {
  if (!given.value.empty()) return true;
  *why = given.spelled + " is empty; it takes a reader's index or a unique part of its name";
  return false;
}

bool NamesFile(const Given& given, std::string* why) {
  if (!given.value.empty()) return true;
  *why = given.spelled + " is empty; it takes a file's name";
  return false;
}

// Splits at each comma, with no quoting or trimming: "First, Last,Role" gives " Last" with its
// blank, and a column name that holds a comma cannot be given. "A,B" makes two pieces and is
// refused, with `columns` left holding them.
bool ThreeColumns(const std::string& list, std::vector<std::string>* columns, std::string* why) {
  columns->clear();
  for (size_t at = 0;;) {
    const size_t comma = list.find(',', at);
    columns->push_back(list.substr(at, comma == std::string::npos ? comma : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (columns->size() == 3) return true;
  *why = "--columns names three columns: " + list + " (as in --columns First,Last,Role)";
  return false;
}

}  // namespace cli::opts
