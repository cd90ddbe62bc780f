#include "desk/file_store.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desk/journal.h"

namespace desk {

namespace {

std::string JournalOf(std::string log) {
  if (log.size() > 4 && strcasecmp(log.c_str() + log.size() - 4, ".csv") == 0)
    log.resize(log.size() - 4);
  return log + "-journal.csv";
}

std::string Host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this machine";
  return name;
}

}  // namespace

FileStore::FileStore(std::string log) : log_(std::move(log)), journal_(JournalOf(log_.Where())) {}

FileStore::~FileStore() {
  if (lockFd_ >= 0) close(lockFd_);  // the lock goes with it
}

bool FileStore::Take(std::string* holder) {
  if (lockFd_ >= 0) return true;
  // The lock is the kernel's, on a file of its own: it goes when the desk
  // does, killed or not, and the file says who holds it.
  const std::string lock = journal_ + ".lock";
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A folder this desk cannot write: the store's own writes will say so.
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char who[512] = {};
    const ssize_t n = pread(fd, who, sizeof who - 1, 0);
    std::string text = n > 0 ? std::string(who, static_cast<size_t>(n)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    *holder = text.empty() ? "another desk" : text;
    close(fd);
    return false;
  }
  const std::string me = "the desk of process " + std::to_string(getpid()) + " on " + Host();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) < 0) {
    // Who holds it is a courtesy; the lock itself holds.
  }
  lockFd_ = fd;
  return true;
}

bool FileStore::Claim(const std::string&, const DeskRow& row, const std::string& uid,
                      std::string* why) {
  return AppendJournal(journal_, EntryOf(row, true, uid), why);
}

bool FileStore::Record(const std::string& reader, const DeskRow& row, Change change,
                       std::string* why) {
  // The journal first: it is what a reopen trusts.
  if (change == Change::kVoid) {
    DeskRow voided = row;
    voided.state = RowState::kWaiting;
    voided.verified = false;
    voided.uid.clear();
    if (!AppendJournal(journal_, EntryOf(voided), why)) return false;
  } else if (!AppendJournal(journal_, EntryOf(row), why)) {
    return false;
  }
  if (change == Change::kOther) return true;
  return log_.Record(reader, row, change == Change::kVoid, why);
}

bool FileStore::Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                       std::string* why) {
  recorded->clear();
  if (access(journal_.c_str(), F_OK) != 0) {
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
    recorded->push_back(std::move(r));
  }
  return true;
}

std::string FileStore::Kept(const std::string& line) const { return named_ ? line : LogCell(line); }

bool FileStore::Adopt(const std::vector<DeskRow>& rows, std::string* why) {
  std::vector<JournalEntry> entries;
  for (const DeskRow& r : rows) entries.push_back(EntryOf(r));
  return AppendJournal(journal_, entries, why);
}

}  // namespace desk
