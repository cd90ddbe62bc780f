/*
 * Keeps the rows of a badge list, the state each is in, and which row the next tag is for. Loading
 * checks the rows and makes the first waiting one current; a store's entries are then laid over
 * them. After that the user's moves and the tags' outcomes change a row's state and move current_,
 * while resume_ holds the place to return to after a row taken out of turn. Restoring finds rows
 * by line, origin and version, so KeyBy, which changes origins, has to come before ApplyRows.
 * Edits go through SetLines, which keeps cells, lines and search keys in step.
 */
#include "desk/desk_model.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "badge/badge_writer.h"
#include "desk/audit_log.h"
#include "desk/find_key.h"
#include "desk/journal.h"

namespace desk {

bool DeskModel::Load(const std::string& path, const ListOptions& o, std::string* why) {
  BadgeFile file;
  return file.Open(path, o, why) && Take(file, o, why);
}

bool DeskModel::LoadBytes(const std::string& bytes, const ListOptions& o, std::string* why) {
  BadgeFile file;
  return file.OpenBytes(bytes, o, why) && Take(file, o, why);
}

bool DeskModel::Take(BadgeFile& file, const ListOptions& o, std::string* why) {
  BadgeList list;
  // The list is read into a local first, so a list that cannot be read leaves the rows held so far
  // as they were.
  if (!ReadBadgeList(file, &list, why)) return false;
  rows_.clear();
  header_ = list.header;
  std::copy(list.picked, list.picked + 3, picked_);
  drop_ = o.drop;
  for (const BadgeRow& r : list.rows) {
    DeskRow d;
    d.line = r.line;
    d.fields = r.fields;
    // Taken from the cells before any edit. Later edits change fields and lines but leave origin
    // alone, which is how a stored entry still finds an edited row.
    d.origin = RowOrigin(r.fields);
    Shape(&d);
    rows_.push_back(std::move(d));
  }
  version_ = ListVersion(rows_);
  uids_.clear();
  // MakeKeys judges by the number of keys alone, so a new list with as many rows as the old one
  // would keep the old keys without this.
  keys_.clear();
  MakeKeys();  // now, not at the first key typed
  current_ = resume_ = -1;
  MoveOn(-1);
  return true;
}

// Starts the row afresh from its cells: a failed, skipped or checked-in state is lost, and Check
// then settles whether it is waiting, blank or cannot be written.
void DeskModel::Shape(DeskRow* row) const {
  for (int k = 0; k < 3; ++k) row->lines[k] = PickedLine(row->fields, picked_, k);
  row->state = RowState::kWaiting;
  Check(row);
}

int DeskModel::ColumnCount() const {
  size_t n = header_.size();
  for (const DeskRow& r : rows_) n = std::max(n, r.fields.size());
  return static_cast<int>(n);
}

bool DeskModel::Pick(const int columns[3], std::string* why) {
  // Shaping the rows again would put written ones back to waiting and give them lines that differ
  // from what is on their tags.
  if (std::any_of(rows_.begin(), rows_.end(),
                  [](const DeskRow& r) { return r.state == RowState::kWritten; })) {
    *why = "a row is written already, so the columns stay as they are";
    return false;
  }
  if (std::any_of(columns, columns + 3, [](int c) { return c < 0; })) {
    *why = "every line needs a column";
    return false;
  }
  // Shape reads picked_, so the new columns must be in place first. Earlier edits survive in the
  // cells they were written to. A column too high for a row is not refused here; Check reports it
  // on that row.
  std::copy(columns, columns + 3, picked_);
  for (DeskRow& r : rows_) Shape(&r);
  current_ = resume_ = -1;
  MoveOn(-1);
  return true;
}

// Judges the three lines as they stand now. Good lines lift a row only out of the cannot and blank
// states, so a failed or skipped row keeps its state; problems put a row into cannot, whatever its
// state was.
void DeskModel::Check(DeskRow* row) const {
  row->notes.clear();
  row->reason.clear();
  if (std::all_of(row->lines, row->lines + 3, [](const std::string& l) {
        return l.find_first_not_of(" \t") == std::string::npos;
      })) {
    row->state = RowState::kBlank;
    return;
  }
  // The converted lines are dropped here; Badge converts them again when a tag is to be written.
  std::string ansi[3];
  // The desk has no --drop: the user edits the row instead.
  std::vector<std::string> problems;
  const std::string columns = ColumnsProblem(static_cast<int>(row->fields.size()), picked_);
  if (!columns.empty()) problems.push_back(columns);
  for (std::string& p : BadgeLineProblems(row->lines, ansi, &row->notes, "column", drop_,
                                          "edit the row with F2 to leave it out"))
    problems.push_back(std::move(p));
  if (problems.empty()) {
    if (row->state == RowState::kCannot || row->state == RowState::kBlank)
      row->state = RowState::kWaiting;
  } else {
    row->state = RowState::kCannot;
    row->reason = JoinProblems(problems);
  }
}

// Each entry marks at most one row, and fromLog keeps a row from being claimed twice. With two
// rows of the same three lines and one written entry, the first is marked and the second still
// waits; a second such entry would mark the second row.
int DeskModel::ApplyRecorded(const std::vector<Recorded>& entries,
                             const std::function<std::string(const std::string&)>& kept) {
  int marked = 0;
  std::vector<bool> fromLog(rows_.size(), false);
  for (const Recorded& e : entries) {
    if (!e.written) continue;
    for (size_t i = 0; i < rows_.size(); ++i) {
      DeskRow& r = rows_[i];
      if (fromLog[i] || r.state == RowState::kBlank || r.state == RowState::kCannot) continue;
      if (kept(r.lines[0]) != e.lines[0] || kept(r.lines[1]) != e.lines[1] ||
          kept(r.lines[2]) != e.lines[2])
        continue;
      fromLog[i] = true;
      r.state = RowState::kWritten;
      r.uid = e.uid;
      r.verified = e.verified;
      r.reason.clear();
      uids_.insert(e.uid);
      ++marked;
      break;
    }
  }
  current_ = -1;
  MoveOn(-1);
  return marked;
}

DeskCounts DeskModel::Counts() const {
  DeskCounts c;
  for (const DeskRow& r : rows_) {
    // Blank rows are left out of the total too, so rows equals the sum of the other counts.
    if (r.state == RowState::kBlank) continue;
    ++c.rows;
    switch (r.state) {
      case RowState::kWaiting:
        ++c.waiting;
        break;
      case RowState::kWritten:
        ++c.written;
        break;
      case RowState::kFailed:
        ++c.failed;
        break;
      case RowState::kSkipped:
        ++c.skipped;
        break;
      case RowState::kCheckedIn:
        ++c.checkedIn;
        break;
      case RowState::kWriting:
        ++c.writing;
        break;
      // Only kCannot gets here today; a state added to RowState without a case of its own would be
      // counted as cannot.
      default:
        ++c.cannot;
    }
  }
  return c;
}

bool DeskModel::Badge(std::string ansi[3], std::vector<std::string>* pages) const {
  // Also covers a current_ of -1, since Writable refuses rows out of range.
  if (!Writable(current_)) return false;
  std::string why;
  if (!CheckBadgeLines(rows_[current_].lines, ansi, nullptr, &why, "column", drop_)) return false;
  *pages = badge::BadgePages(ansi[0], ansi[1], ansi[2]);
  return true;
}

// Asks about the row's content only, so a written or failed row passes; ToWrite adds the test of
// whether it is still to be done. Badge relies on this to offer a failed row to the next tag.
bool DeskModel::Writable(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  return rows_[row].state != RowState::kCannot && rows_[row].state != RowState::kBlank;
}

// Looks for a waiting row after `from`, wraps round to the top and tries `from` itself last. With
// 3 rows and from 2 it tries 0, 1, 2; from -1 gives list order. Adding n keeps the remainder from
// going negative, and an empty list never reaches the division.
void DeskModel::MoveOn(int from) {
  const int n = static_cast<int>(rows_.size());
  for (int k = 1; k <= n; ++k) {
    const int i = (from + k + n) % n;
    if (rows_[i].state == RowState::kWaiting) {
      current_ = i;
      return;
    }
  }
  current_ = -1;
}

bool DeskModel::Skip() {
  if (current_ < 0) return false;
  rows_[current_].state = RowState::kSkipped;
  const int back = resume_;
  resume_ = -1;
  // After a row taken out of turn is skipped, the desk returns to where it stood, unless that row
  // has stopped waiting meanwhile.
  if (back >= 0 && rows_[back].state == RowState::kWaiting)
    current_ = back;
  else
    MoveOn(current_);
  return true;
}

bool DeskModel::ToWrite(int row) const {
  return Writable(row) && rows_[row].state != RowState::kWritten &&
         rows_[row].state != RowState::kWriting;
}

bool DeskModel::Back() {
  // With nothing current the search starts from the last row. It does not wrap: with row 4
  // current, row 3 written and row 2 skipped, row 2 goes back to waiting and becomes current.
  for (int i = (current_ < 0 ? static_cast<int>(rows_.size()) : current_) - 1; i >= 0; --i) {
    if (!ToWrite(i)) continue;
    rows_[i].state = RowState::kWaiting;
    current_ = i;
    return true;
  }
  return false;
}

bool DeskModel::Select(int row) {
  if (!ToWrite(row)) return false;
  rows_[row].state = RowState::kWaiting;
  // Selecting the row that is current already must not make it its own return point, which would
  // lose the place kept earlier.
  if (row != current_) resume_ = current_;  // -1 when there was none
  current_ = row;
  return true;
}

bool DeskModel::CheckIn(int row) {
  if (!ToWrite(row)) return false;
  rows_[row].state = RowState::kCheckedIn;
  if (current_ == row) MoveOn(row);
  return true;
}

// A header name is tried before a number, so a column headed "2024" is found by that name. The
// name is compared without regard to ASCII case.
bool DeskModel::KeyBy(const std::string& column, std::string* why) {
  int col = -1;
  for (size_t c = 0; c < header_.size(); ++c)
    if (strcasecmp(header_[c].c_str(), column.c_str()) == 0) col = static_cast<int>(c);
  // Fewer than six digits keep std::stoi within range. "3" gives index 2, and "0" gives -1 and is
  // refused below; a number past a row's last cell is caught row by row.
  if (col < 0 && !column.empty() && column.find_first_not_of("0123456789") == std::string::npos &&
      column.size() < 6)
    col = std::stoi(column) - 1;
  if (col < 0) {
    *why = "--id " + ShowText(column) + " names no column of the list" +
           (header_.empty() ? " (give its number, from 1, or --header)" : "");
    return false;
  }
  std::unordered_map<std::string, int> seen;
  for (DeskRow& r : rows_) {
    if (r.state == RowState::kBlank) continue;
    if (col >= static_cast<int>(r.fields.size()) || r.fields[col].empty()) {
      *why = "line " + std::to_string(r.line) + " has no " + ShowText(column) +
             ", the column that names each row (--id)";
      return false;
    }
    auto [at, fresh] = seen.emplace(r.fields[col], r.line);
    if (!fresh) {
      *why = "lines " + std::to_string(at->second) + " and " + std::to_string(r.line) +
             " have the same " + ShowText(column) + " \"" + ShowText(r.fields[col]) +
             "\"; --id needs a column that names each row once";
      return false;
    }
    r.origin = RowOrigin({"id", r.fields[col]});
  }
  // The origins have just changed, and RowsOf compares version and origin together, so the version
  // is taken again.
  version_ = ListVersion(rows_);
  return true;
}

void DeskModel::MakeKeys() const {
  // Compares counts only: whatever changes a cell has to clear keys_, as SetLines does.
  if (keys_.size() == rows_.size()) return;
  keys_.clear();
  keys_.reserve(rows_.size());
  for (const DeskRow& r : rows_) {
    std::string key;
    // The separator after each cell keeps a word from matching across the end of one cell and the
    // start of the next.
    for (const std::string& f : r.fields) key += FoldForFind(f) + '\x1f';
    keys_.push_back(std::move(key));
  }
}

std::vector<int> DeskModel::Find(const std::string& query, size_t limit) const {
  std::vector<int> found;
  const std::vector<std::string> words = FindWords(query);
  if (words.empty()) return found;
  MakeKeys();
  for (size_t i = 0; i < rows_.size() && found.size() < limit; ++i) {
    bool all = true;
    // The words may lie in different cells and in any order; each has only to occur somewhere in
    // the row's key.
    for (const std::string& w : words) all = all && keys_[i].find(w) != std::string::npos;
    if (all) found.push_back(static_cast<int>(i));
  }
  return found;
}

// The UID stays in uids_, but RowOfUid no longer finds a row for it, so a voided tag is known as
// used while belonging to no row.
bool DeskModel::Void(int row, std::string* uid) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  DeskRow& r = rows_[row];
  if (r.state != RowState::kWritten) return false;
  *uid = r.uid;
  r.state = RowState::kWaiting;
  r.verified = false;
  r.uid.clear();
  // The tag stays known: it still holds this badge until it is written over.
  if (current_ < 0) current_ = row;
  return true;
}

// Entries are replayed in the order given, so a later one for the same row overrides an earlier
// one. The result counts rows, not entries: three entries for one row count once.
int DeskModel::ApplyRows(const std::vector<Recorded>& entries, std::vector<std::string>* unmatched,
                         bool keepEdits) {
  std::vector<bool> restored(rows_.size(), false);
  const std::vector<int> rowOf = RowsOf(entries);
  int cutOff = -1;  // a row whose write was cut off: the next tag is its again
  for (size_t k = 0; k < entries.size(); ++k) {
    const Recorded& e = entries[k];
    const int i = rowOf[k];
    if (i < 0) {
      unmatched->push_back("line " + std::to_string(e.line));
      continue;
    }
    DeskRow& r = rows_[i];
    restored[i] = true;
    bool edited = false;
    for (int k = 0; k < 3; ++k) edited = edited || r.lines[k] != e.lines[k];
    if (edited && keepEdits) {
      SetLines(&r, e.lines);
      // Puts aside the state left by an earlier entry, so Check can set the row to waiting when
      // the restored lines are good.
      r.state = RowState::kCannot;
      Check(&r);
    }
    if (e.claim) {
      // Killed between the first page and the record: the tag may hold
      // part of the badge or all of it. The row is written again.
      r.state = RowState::kFailed;
      r.uid = e.uid;
      r.verified = false;
      r.reason = "the desk stopped while writing it onto tag " + e.uid;
      cutOff = i;
      continue;
    }
    // A later entry for the same row settles the claim, so that row is no longer the one to go
    // back to.
    if (cutOff == i) cutOff = -1;
    // The entry's state is not taken over when the lines cannot go onto a tag.
    if (r.state == RowState::kCannot || r.state == RowState::kBlank) continue;
    r.state = e.state;
    r.verified = e.verified;
    r.uid = e.uid;
    r.reason = e.reason;
  }
  // Built anew, since the entries may be applied again over rows that already hold earlier
  // results.
  uids_.clear();
  for (const DeskRow& r : rows_)
    if (r.state == RowState::kWritten && !r.uid.empty()) uids_.insert(r.uid);
  // A tag written before and voided since still holds that badge.
  for (const Recorded& e : entries)
    if (!e.claim && e.state == RowState::kWritten && !e.uid.empty()) uids_.insert(e.uid);
  current_ = -1;
  MoveOn(-1);
  // MoveOn picks only waiting rows, so the row cut off, which is marked failed, has to be made
  // current by hand.
  if (cutOff >= 0 && rows_[cutOff].state == RowState::kFailed) current_ = cutOff;
  MakeKeys();
  return static_cast<int>(std::count(restored.begin(), restored.end(), true));
}

std::vector<int> DeskModel::RowsOf(const std::vector<Recorded>& entries) const {
  std::vector<int> rowOf(entries.size(), -1);
  // The binary search needs rows_ in ascending order of line. The origin must match as well, so a
  // line that now holds another person gives -1.
  auto atLine = [&](int line, const std::string& origin) {
    // Rows are few per line: a list's line is found by a binary search.
    auto at = std::lower_bound(rows_.begin(), rows_.end(), line,
                               [](const DeskRow& r, int l) { return r.line < l; });
    return at != rows_.end() && at->line == line && at->origin == origin
               ? static_cast<int>(at - rows_.begin())
               : -1;
  };
  // The usual case, a list unchanged (and every refresh of a shared store):
  // each entry is on its line, and nothing more is built.
  bool moved = false;
  for (size_t k = 0; k < entries.size() && !moved; ++k) {
    const Recorded& e = entries[k];
    if (e.version == version_ || e.version.empty()) rowOf[k] = atLine(e.line, e.origin);
    // One entry not on its line ends the quick way; the grouping below then places all the entries
    // again, those found here included.
    moved = rowOf[k] < 0;
  }
  if (!moved) return rowOf;
  // Today's rows of each content, in list order.
  std::unordered_map<std::string, std::vector<int>> withOrigin;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) withOrigin[rows_[i].origin].push_back(i);
  // Each version of the list on its own: there a line and content name one
  // row, and no two of them are one of today's rows.
  std::map<std::string, std::map<std::pair<int, std::string>, std::vector<size_t>>> versions;
  for (size_t k = 0; k < entries.size(); ++k)
    versions[entries[k].version][{entries[k].line, entries[k].origin}].push_back(k);
  for (const auto& [version, names] : versions) {
    // Starts empty for each version, since entries of two versions may rightly lead to the same
    // row of today.
    std::vector<bool> taken(rows_.size(), false);
    std::map<std::pair<int, std::string>, int> found;
    // In this version (or one not known) a row on its line is that row.
    // In another, a line says nothing today: the n-th copy of a content
    // there is its n-th copy here, taken in line order below.
    for (const auto& [name, at] : names) {
      // Rows found on their own line are claimed in a pass of their own, before copies are handed
      // out, so that a moved copy cannot take a row that belongs to another name.
      const int i = version == version_ || version.empty() ? atLine(name.first, name.second) : -1;
      if (i >= 0) {
        found[name] = i;
        taken[i] = true;
      }
    }
    for (const auto& [name, at] : names) {
      if (found.count(name)) continue;
      auto same = withOrigin.find(name.second);
      if (same == withOrigin.end()) continue;
      int free = -1;
      for (int i : same->second)
        if (!taken[i]) {
          free = i;
          break;
        }
      // A journal from before versions may name one row by its lines of
      // several versions: such a name falls back on the first copy.
      if (free < 0 && version.empty()) free = same->second.front();
      // More copies were recorded than the list has now; the surplus stays at -1 and ApplyRows
      // names it as unmatched.
      if (free < 0) continue;
      found[name] = free;
      taken[free] = true;
    }
    for (const auto& [name, at] : names) {
      auto f = found.find(name);
      if (f == found.end()) continue;
      for (size_t k : at) rowOf[k] = f->second;
    }
  }
  return rowOf;
}

void DeskModel::SetLines(DeskRow* r, const std::string lines[3]) {
  // A short row grows to reach the highest picked column: with columns 0, 1 and 4, a row of three
  // cells becomes five, the new ones empty until set.
  const int needed = 1 + *std::max_element(picked_, picked_ + 3);
  if (static_cast<int>(r->fields.size()) < needed) r->fields.resize(needed);
  for (int k = 0; k < 3; ++k) r->lines[k] = r->fields[picked_[k]] = lines[k];
  keys_.clear();  // the find sees the new cells
}

bool DeskModel::Edit(int row, const std::string utf8[3], std::string* why) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  DeskRow& r = rows_[row];
  if (r.state == RowState::kWritten) {
    *why = "line " + std::to_string(r.line) + " is written already; Void it first";
    return false;
  }
  if (r.state == RowState::kWriting) {
    *why = "line " + std::to_string(r.line) + " is being written at " + r.reason;
    return false;
  }
  SetLines(&r, utf8);
  if (r.state == RowState::kBlank) r.state = RowState::kCannot;
  Check(&r);
  if (r.state == RowState::kWaiting && current_ < 0) current_ = row;
  // An edit that leaves the current row unfit to write must not leave the desk waiting on it.
  if (r.state != RowState::kWaiting && current_ == row) MoveOn(row);
  return true;
}

void DeskModel::Written(int row, const std::string& uid, bool verified) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  DeskRow& r = rows_[row];
  r.state = RowState::kWritten;
  r.uid = uid;
  r.verified = verified;
  r.reason.clear();
  uids_.insert(uid);
  // Back to where the desk stood before a row was taken out of turn.
  const int back = resume_;
  resume_ = -1;
  // With row 3 current and row 10 selected, writing row 10 returns to row 3. If row 3 no longer
  // waits, the search goes on from 3, not from 10.
  if (back >= 0 && rows_[back].state == RowState::kWaiting)
    current_ = back;
  else
    MoveOn(back >= 0 ? back : row);
}

// resume_ is left alone, so once a retry succeeds the desk still returns to its earlier place. The
// UID is not added to uids_, as the tag does not count as written.
void DeskModel::Failed(int row, const std::string& uid, const std::string& reason) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  DeskRow& r = rows_[row];
  r.state = RowState::kFailed;
  r.uid = uid;
  r.reason = reason;
  current_ = row;  // the next tag is this attendee's again
}

int DeskModel::RowOfUid(const std::string& uid) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].state == RowState::kWritten && rows_[i].uid == uid) return static_cast<int>(i);
  return -1;
}

std::string DeskModel::FailedCsv(const std::function<std::string(const DeskRow&)>& reason) const {
  static const char kReason[] = "Reason";
  std::vector<const DeskRow*> again;
  for (const DeskRow& r : rows_)
    if (r.state == RowState::kFailed || r.state == RowState::kCannot) again.push_back(&r);
  // The reason goes after the widest row, under a header of its own; a list
  // exported before has one already, which takes the new reason.
  std::vector<std::string> header = header_;
  const bool before = !header.empty() && header.back() == kReason;
  if (before) header.pop_back();
  size_t width = header.size();
  // Without a header the widest exported row sets the width, so the reasons line up in one column.
  if (header.empty())
    for (const DeskRow* r : again) width = std::max(width, r->fields.size());
  auto line = [](std::vector<std::string> fields) {
    std::string row = CsvRow(fields);
    // Goes before the row's last character, which relies on CsvRow ending the row with a newline.
    row.insert(row.size() - 1, 1, '\r');
    return row;
  };
  std::string text = "\xEF\xBB\xBF";
  if (!header_.empty()) {
    header.resize(width);
    header.push_back(kReason);
    text += line(header);
  }
  for (const DeskRow* r : again) {
    // With the header Name, Company, Reason the width is 2: a row of three cells is cut to two
    // before the new reason, while one of four keeps all four and the reason becomes its fifth.
    std::vector<std::string> fields = r->fields;
    // Cells past the header are kept; only an old reason gives way.
    if (fields.size() < width || (before && fields.size() == width + 1)) fields.resize(width);
    fields.push_back(reason ? reason(*r) : r->reason);
    text += line(std::move(fields));
  }
  return text;
}

}  // namespace desk
