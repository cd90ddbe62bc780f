#include "desk/file_store.h"

#include <strings.h>

#include <cstring>

#include "desk/journal.h"

namespace desk {

namespace {

std::string JournalOf(std::string log) {
  if (log.size() > 4 && strcasecmp(log.c_str() + log.size() - 4, ".csv") == 0)
    log.resize(log.size() - 4);
  return log + "-journal.csv";
}

}  // namespace

FileStore::FileStore(std::string log) : log_(std::move(log)), journal_(JournalOf(log_.Where())) {}

FileStore::~FileStore() = default;  // the lock goes with it

bool FileStore::Take(std::string* holder) {
  // The lock is the system's, on a file of its own: it goes when the desk
  // does, killed or not, and the file says who holds it.
  const std::string me = "the desk of process " + std::to_string(platform::ProcessId()) + " on " +
                         platform::HostName();
  std::string text;
  // A folder this desk cannot write (kNoFile): the store's own writes will say so.
  if (lock_.Take(journal_ + ".lock", me, &text) != platform::FileLock::Result::kHeld) return true;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  *holder = text.empty() ? "another desk" : text;
  return false;
}

void FileStore::SetListVersion(const std::string& version, const int columns[3]) {
  version_ = version;
  columns_ = ColumnsText(columns);
}

bool FileStore::Claim(const std::string&, const DeskRow& row, const std::string& uid,
                      std::string* why) {
  return AppendJournal(journal_, EntryOf(row, version_, columns_, true, uid), why);
}

bool FileStore::Record(const std::string& reader, const DeskRow& row, Change change,
                       std::string* why) {
  // The journal first: it is what a reopen trusts.
  if (change == Change::kVoid) {
    DeskRow voided = row;
    voided.state = RowState::kWaiting;
    voided.verified = false;
    voided.uid.clear();
    if (!AppendJournal(journal_, EntryOf(voided, version_, columns_), why)) return false;
  } else if (!AppendJournal(journal_, EntryOf(row, version_, columns_), why)) {
    return false;
  }
  if (change == Change::kOther) return true;
  return log_.Record(reader, row, change == Change::kVoid, why);
}

bool FileStore::Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                       std::string* why) {
  recorded->clear();
  if (!platform::Exists(journal_)) {
    // A log from before the journal: written badges, matched by their lines.
    named_ = false;
    return log_.Recall(recorded, skipped, why);
  }
  named_ = true;
  std::vector<JournalEntry> entries;
  if (!ReadJournal(journal_, &entries, skipped, why)) return false;
  for (const JournalEntry& e : entries) {
    Recorded r;
    r.uid = e.uid;
    for (int k = 0; k < 3; ++k) r.lines[k] = e.lines[k];
    r.written = e.state == RowState::kWritten;
    r.verified = e.verified;
    r.line = e.line;
    r.origin = e.origin;
    r.state = e.state;
    r.reason = e.reason;
    r.claim = e.claim;
    r.version = e.version;
    r.columns = e.columns;
    recorded->push_back(std::move(r));
  }
  return true;
}

std::string FileStore::Kept(const std::string& line) const { return named_ ? line : LogCell(line); }

bool FileStore::Adopt(const std::vector<DeskRow>& rows, std::string* why) {
  std::vector<JournalEntry> entries;
  for (const DeskRow& r : rows) entries.push_back(EntryOf(r, version_, columns_));
  return AppendJournal(journal_, entries, why);
}

}  // namespace desk
