#include "desk/badge_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "badge/badge.h"
#include "badge/badge_writer.h"
#include "badge/line_check.h"
#include "badge/translit.h"
#include "base/ansi.h"
#include "base/platform_file.h"
#include "desk/audit_log.h"
#include "desk/csv.h"

namespace desk {

namespace {

// Works on bytes; the cast to unsigned char is needed because tolower is undefined for negative
// values, which UTF-8 bytes can be as plain char.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  // Once a first non-blank is found a last one exists too: " a b " gives 1 and 3, so 3 characters
  // from place 1.
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

// Picks the joint by how `why` begins: "cannot read ..." from Open already names the file, "is not
// ..." goes on as a sentence after the name, and the rest follows a colon. Rewording the reasons
// in BadgeFile can therefore change what comes out here.
std::string UnreadableText(const std::string& file, const std::string& why) {
  if (why.rfind("cannot read", 0) == 0) return why;
  std::string hint;
  if (why.rfind("is not UTF-8", 0) == 0)
    hint =
        ". A spreadsheet's export in Windows-1252 converts with: iconv -f WINDOWS-1252 -t UTF-8 " +
        file + " > converted.csv";
  return ShowText(file) + (why.rfind("is not", 0) == 0 ? " " : ": ") + why + hint;
}

// Only for nouns that take a plain "s"; zero counts as plural.
std::string Count(int n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::vector<std::string> BadgeLineProblems(const std::string utf8[3], std::string ansi[3],
                                           std::string* notes, const std::string& label, bool drop,
                                           const std::string& dropHint) {
  std::string Label = label;
  Label[0] = static_cast<char>(toupper(static_cast<unsigned char>(Label[0])));
  const badge::CheckedLines checked = badge::CheckUtf8Lines(utf8, drop);
  std::vector<std::string> problems;
  bool faulty[3] = {};
  for (const badge::LineProblem& p : checked.problems) {
    faulty[p.line - 1] = true;
    const std::string name = label + " " + std::to_string(p.line);
    switch (p.fault) {
      case badge::LineFault::kNotUtf8:
        problems.push_back(name + " is not UTF-8 text (byte " + std::to_string(p.at) +
                           " starts no well-formed character)");
        break;
      case badge::LineFault::kComma:
        problems.push_back(badge::CommaText(p.line, Label.c_str()));
        break;
      case badge::LineFault::kNoCode:
        problems.push_back(name + ": \"" + base::ShowChars(p.chars) +
                           "\" has no badge code and no close form (" + dropHint + ")");
        break;
      case badge::LineFault::kTooLong:
        problems.push_back(name + " has " + std::to_string(p.length) + " characters; at most " +
                           std::to_string(p.limit) + " fit");
        break;
    }
  }
  for (int i = 0; i < 3; ++i) {
    ansi[i] = checked.ansi[i];
    if (!notes || faulty[i]) continue;
    const badge::BadgeText& t = checked.text[i];
    const std::string name = label + " " + std::to_string(i + 1);
    if (!t.replaced.empty()) *notes += name + ": " + badge::ReplacedText(t) + ". ";
    if (!t.dropped.empty())
      *notes +=
          name + ": \"" + base::ShowChars(t.dropped) + "\" has no badge code and is left out. ";
  }
  if (notes && !notes->empty() && notes->back() == ' ') notes->pop_back();
  return problems;
}

// A single problem is returned untouched, so it can still be a fragment such as "has 2 columns,
// not 3" for the caller to put a subject to. No problem may be empty, since first and last
// characters are looked at.
std::string JoinProblems(const std::vector<std::string>& problems) {
  if (problems.size() == 1) return problems[0];
  // Several read as sentences; "Nothing was written." is the row's, not a
  // line's, and "has ..." needs its subject.
  std::string text;
  for (std::string p : problems) {
    const std::string nothing = " Nothing was written.";
    // The strict comparison leaves at least one character, which the lines below rely on.
    if (p.size() > nothing.size() &&
        p.compare(p.size() - nothing.size(), nothing.size(), nothing) == 0)
      p.resize(p.size() - nothing.size());
    // Must come before the capital letter is set: "has 2 columns, not 3" becomes "The row has 2
    // columns, not 3."
    if (p.rfind("has ", 0) == 0) p = "the row " + p;
    p[0] = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
    if (p.back() != '.') p += '.';
    text += (text.empty() ? "" : " ") + p;
  }
  return text;
}

// `picked` counts from 0, so the highest index plus one is what the row must hold: picks 0, 4 and
// 2 with 3 columns give "has 3 columns, not 5". Extra columns are no problem. JoinProblems looks
// for the leading "has ".
std::string ColumnsProblem(int have, const int picked[3]) {
  const int needed = 1 + *std::max_element(picked, picked + 3);
  return have < needed ? "has " + Count(have, "column") + ", not " + std::to_string(needed) : "";
}

// A column the row does not have reads as an empty line, so short rows can still be checked. The
// reference lasts only as long as `fields` stays unchanged.
const std::string& PickedLine(const std::vector<std::string>& fields, const int picked[3], int k) {
  static const std::string none;
  const int at = picked[k];
  return at >= 0 && at < static_cast<int>(fields.size()) ? fields[at] : none;
}

// `why` is set only on failure, while `ansi` and `notes` are filled either way.
bool CheckBadgeLines(const std::string utf8[3], std::string ansi[3], std::string* notes,
                     std::string* why, const std::string& label, bool drop,
                     const std::string& dropHint) {
  const std::vector<std::string> problems =
      BadgeLineProblems(utf8, ansi, notes, label, drop, dropHint);
  if (problems.empty()) return true;
  *why = JoinProblems(problems);
  return false;
}

// Blank rows carry the problem "blank", so they have to be left out by their flag.
int BadgeList::Problems() const {
  return static_cast<int>(std::count_if(
      rows.begin(), rows.end(), [](const BadgeRow& r) { return !r.blank && !r.problem.empty(); }));
}

namespace {

// Reads errno, so it has to be called straight after the call that failed.
std::string NoCopyText() {
  return "could not be copied to the temporary folder " + platform::TempDir() + " (" +
         strerror(errno) + ")";
}

// Copies `in` to `out` as UTF-8: UTF-16 (after its BOM, already read) unit
// by unit, anything else as it is, starting with `head`.
bool CopyAsUtf8(FILE* in, FILE* out, const std::string& head, bool utf16, bool le,
                std::string* why) {
  // `head` was already taken from the stream, and standard input cannot go back, so it is written
  // first. Whether the bytes are UTF-8 is not asked here but when rows are read.
  if (!utf16) {
    bool ok = fwrite(head.data(), 1, head.size(), out) == head.size();
    char chunk[65536];
    size_t n;
    while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, n, out) == n;
    // fread gives 0 at the end and on an error alike; only ferror tells them apart.
    if (!ok || ferror(in)) *why = ferror(in) ? "it could not be read" : NoCopyText();
    return ok && !ferror(in);
  }
  long next = 2;  // the byte the next unit starts at
  // Returns 1 for a unit, 0 at a proper end and -1 when a single byte is left over.
  auto unit = [&](char32_t* c) {
    const int a = platform::GetByte(in);
    if (a == EOF) return 0;
    const int b = platform::GetByte(in);
    if (b == EOF) return -1;
    next += 2;
    *c = static_cast<char32_t>(le ? (b << 8 | a) : (a << 8 | b));
    return 1;
  };
  std::u32string one(1, 0);
  for (;;) {
    // Kept before reading, as a second unit would move `next` on; the message names the byte where
    // the pair starts.
    const long at = next;
    char32_t c = 0;
    const int got = unit(&c);
    if (got == 0) break;
    if (got < 0) {
      *why = "it is UTF-16, but its last byte is half a character";
      return false;
    }
    char32_t low = 0;
    const bool high = c >= 0xD800 && c < 0xDC00;
    // The second unit is read only after a high surrogate. A file ending inside the pair counts as
    // broken, as does a low surrogate on its own.
    if ((high && (unit(&low) <= 0 || low < 0xDC00 || low > 0xDFFF)) ||
        (!high && c >= 0xDC00 && c <= 0xDFFF)) {
      *why = "it is UTF-16, but byte " + std::to_string(at) + " starts a broken surrogate pair";
      return false;
    }
    // D83D DE00, for example, gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (high) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    one[0] = c;
    const std::string utf8 = base::UnicodeToUtf8(one);
    if (fwrite(utf8.data(), 1, utf8.size(), out) != utf8.size()) {
      *why = NoCopyText();
      return false;
    }
  }
  // A read error looks like the end to `unit`, so it is told apart here.
  if (ferror(in)) *why = "it could not be read";
  return !ferror(in);
}

}  // namespace

BadgeFile::~BadgeFile() { Close(); }

// May be called repeatedly. `f_` is never standard input, which OpenStream always copies, so
// closing it here leaves stdin open. Without a reader, Next reports the end.
void BadgeFile::Close() {
  if (f_) fclose(f_);
  f_ = nullptr;
  source_.Close();
  reader_.reset();
}

bool BadgeFile::Open(const std::string& path, const ListOptions& o, std::string* why) {
  Close();
  const bool standardInput = path == "-";
  FILE* in = standardInput ? stdin : platform::OpenFile(path, "rb");
  if (!in) {
    *why = "cannot read " + path + " (" + strerror(errno) + ")";
    return false;
  }
  if (o.fixed && !standardInput && source_.Open(in, path) &&
      !source_.Stamp(&sourceSize_, &sourceTime_))
    source_.Close();
  return OpenStream(in, standardInput, o, why);
}

bool BadgeFile::OpenBytes(const std::string& bytes, const ListOptions& o, std::string* why) {
  Close();
  // fmemopen takes no empty buffer; a line end reads as nothing.
  bytes_ = bytes.empty() ? "\n" : bytes;
  // The stream may read straight from `bytes_`, so the member must stay unchanged until Close.
  FILE* in = platform::MemoryFile(bytes_.data(), bytes_.size());
  if (!in) {
    *why = "no memory for it";
    return false;
  }
  ListOptions inMemory = o;
  inMemory.fixed = false;  // bytes of our own do not change
  return OpenStream(in, false, inMemory, why);
}

// Takes over `in`: it becomes `f_` or is closed after the copy, except standard input. After a
// failure `f_` may still be open; the next Close or the destructor sees to it.
bool BadgeFile::OpenStream(FILE* in, bool standardInput, const ListOptions& o, std::string* why) {
  char head[2] = {};
  const size_t got = fread(head, 1, 2, in);
  const std::string start(head, got);
  const bool le = start == "\xFF\xFE", be = start == "\xFE\xFF";
  sourceInPlace_ = !le && !be;
  // A copy is needed when the stream cannot seek (standard input), has to be recoded (UTF-16) or
  // must not change during the run (`fixed`).
  if (!standardInput && !le && !be && !o.fixed) {
    f_ = in;  // read in place
    if (fseek(f_, 0, SEEK_SET) != 0) {
      *why = "cannot read it from its start";
      return false;
    }
  } else {
    f_ = platform::AnonymousFile();
    if (!f_) *why = NoCopyText();
    // The two bytes read above go in first, unless they were a UTF-16 mark, which the copy must
    // not hold.
    bool ok = f_ && CopyAsUtf8(in, f_, le || be ? "" : start, le || be, le, why);
    if (!standardInput) fclose(in);
    // A full folder shows only when the last buffer goes out: a copy cut
    // short would read as a shorter list.
    if (ok && (fflush(f_) != 0 || ferror(f_))) {
      *why = NoCopyText();
      ok = false;
    }
    if (ok && fseek(f_, 0, SEEK_SET) != 0) {
      *why = "its copy in the temporary folder cannot be read back";
      ok = false;
    }
    if (!ok) return false;
  }
  return Start(o, why);
}

// Tells whether the row last read still stands in the source as it was read. Equal size and time
// settle it cheaply; otherwise that row's bytes are compared, so rows added further down do not
// count as a change. A source that can no longer be stamped does.
bool BadgeFile::SourceChanged() const {
  if (!source_.IsOpen() || !reader_) return false;
  long long size = 0, time = 0;
  if (!source_.Stamp(&size, &time)) return true;
  if (size == sourceSize_ && time == sourceTime_) return false;
  // A UTF-16 file is copied unit by unit: its rows are not at the same bytes.
  if (!sourceInPlace_) return true;
  const std::string& raw = reader_->raw();
  std::string now(raw.size(), '\0');
  // The copy is byte for byte, any UTF-8 mark included, so the reader's offset holds in the source
  // too.
  const long long n = source_.ReadAt(now.data(), now.size(), reader_->offset());
  return n != static_cast<long long>(raw.size()) || now != raw;
}

bool BadgeFile::Start(const ListOptions& o, std::string* why) {
  list_ = BadgeList{};
  drop_ = o.drop;
  // A UTF-8 BOM is skipped; the delimiter is guessed from the first line.
  char bom[3] = {};
  const bool hasBom = fread(bom, 1, 3, f_) == 3 && memcmp(bom, "\xEF\xBB\xBF", 3) == 0;
  const long begin = hasBom ? 3 : 0;
  if (fseek(f_, begin, SEEK_SET) != 0) {
    *why = "cannot read it from its start";
    return false;
  }
  delimiter_ = o.delimiter;
  if (!delimiter_) {
    std::string first;
    int c;
    // Reading stops at the first line break or at 65536 bytes, so a file without breaks is not
    // taken into memory whole.
    while ((c = platform::GetByte(f_)) != EOF && c != '\r' && c != '\n' && first.size() < 65536)
      first += static_cast<char>(c);
    delimiter_ = GuessDelimiter(first);
    if (fseek(f_, begin, SEEK_SET) != 0) {
      *why = "cannot read it from its start";
      return false;
    }
  }
  first_ = begin;
  firstLine_ = 1;
  // Naming columns implies a header, even when `o.header` is not set.
  if (o.header || !o.columns.empty()) {
    CsvReader reader(f_, delimiter_, 1, begin);
    const int got = reader.Next(&list_.header);
    size_t bad = 0;
    if (got < 0) {
      *why = reader.error();
      return false;
    }
    if (got > 0 && !base::DecodeUtf8(reader.raw(), nullptr, &bad)) {
      *why = "is not UTF-8 (line " + std::to_string(reader.line()) + ", byte " +
             std::to_string(reader.offset() + static_cast<long>(bad)) + ")";
      return false;
    }
    // Rewind returns to this place, so the header is never handed out as a row.
    first_ = reader.position();
    firstLine_ = reader.nextLine();
    for (size_t k = 0; k < o.columns.size() && k < 3; ++k) {
      // Case and outer blanks do not count, and of two columns with the same name the first is
      // taken.
      auto at = std::find_if(list_.header.begin(), list_.header.end(), [&](const std::string& h) {
        return Lower(Trim(h)) == Lower(Trim(o.columns[k]));
      });
      if (at == list_.header.end()) {
        *why = "the header has no column \"" + o.columns[k] + "\"";
        return false;
      }
      list_.picked[k] = static_cast<int>(at - list_.header.begin());
    }
  }
  return Rewind();
}

bool BadgeFile::Rewind() { return Seek(first_, firstLine_); }

// `offset` and `line` must belong to the same row, as the line is only passed on for messages. A
// new reader is made because the old one's state belongs to its old place.
bool BadgeFile::Seek(long offset, int line) {
  if (!f_) return false;
  clearerr(f_);
  if (fseek(f_, offset, SEEK_SET) != 0) return false;
  reader_ = std::make_unique<CsvReader>(f_, delimiter_, line, offset);
  return true;
}

void BadgeFile::Check(BadgeRow* row) const {
  const std::string in[3] = {Line(*row, 0), Line(*row, 1), Line(*row, 2)};
  // Tested before the column count, so an empty row in a list is passed over as blank instead of
  // reported as too short.
  row->blank = std::all_of(in, in + 3, [](const std::string& l) { return Trim(l).empty(); });
  row->problem.clear();
  if (row->blank) {
    row->problem = "blank";
    return;
  }
  std::vector<std::string> problems;
  const std::string columns = ColumnsProblem(static_cast<int>(row->fields.size()), list_.picked);
  if (!columns.empty()) problems.push_back(columns);
  std::string ansi[3];
  // Only the verdict is wanted here: notes are not asked for and the converted lines are dropped.
  for (std::string& p : BadgeLineProblems(in, ansi, nullptr, "column", drop_))
    problems.push_back(std::move(p));
  if (!problems.empty()) row->problem = JoinProblems(problems);
}

// Returns 1 with a checked row, 0 at the end or when nothing is open, and -1 with `why`.
int BadgeFile::Next(BadgeRow* row, std::string* why) {
  if (!reader_) return 0;
  const int got = reader_->Next(&row->fields);
  if (got < 0) *why = reader_->error();
  if (got <= 0) return got;
  size_t bad = 0;
  if (!base::DecodeUtf8(reader_->raw(), nullptr, &bad)) {
    const std::string& raw = reader_->raw();
    const int line =
        reader_->line() + static_cast<int>(std::count(raw.begin(), raw.begin() + bad, '\n'));
    *why = "is not UTF-8 (line " + std::to_string(line) + ", byte " +
           std::to_string(reader_->offset() + static_cast<long>(bad)) + ")";
    return -1;
  }
  row->line = reader_->line();
  row->offset = reader_->offset();
  Check(row);
  return 1;
}

// Reads a row again from the offset and line that Next stored in it. The following Next then gives
// the row after this one, and the reason for a failure is not passed on.
bool BadgeFile::Reread(BadgeRow* row) {
  std::string why;
  return Seek(row->offset, row->line) && Next(row, &why) == 1;
}

// Starts where the file stands, so rows already taken by Next are missing unless Rewind is called
// first. After a failure the rows read so far stay in `list`.
bool ReadBadgeList(BadgeFile& file, BadgeList* list, std::string* why) {
  *list = file.shape();
  BadgeRow row;
  int got;
  while ((got = file.Next(&row, why)) == 1) {
    row.fields.shrink_to_fit();
    list->rows.push_back(std::move(row));
    // A moved-from row has no defined content, so a fresh one takes its place.
    row = BadgeRow{};
  }
  return got == 0;
}

bool ReadBadgeList(const std::string& bytes, const ListOptions& o, BadgeList* list,
                   std::string* why) {
  *list = BadgeList{};
  // The file ends with this call; the rows hold their own text and outlive it.
  BadgeFile file;
  return file.OpenBytes(bytes, o, why) && ReadBadgeList(file, list, why);
}

}  // namespace desk
