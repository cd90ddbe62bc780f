// The badge desk's store on one machine: the journal that restores each
// row, the audit log for people, and a lock so that a second desk on the
// same list only shows it.
#pragma once

#include <string>
#include <vector>

#include "base/platform_file.h"
#include "desk/audit_log.h"
#include "desk/desk_store.h"

namespace desk {

class FileStore : public DeskStore {
 public:
  // The journal goes beside the log (`log` without ".csv", "-journal.csv").
  explicit FileStore(std::string log);
  ~FileStore() override;  // lets the list go
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  std::string Where() const override { return log_.Where(); }
  bool Take(std::string* holder) override;
  bool Claim(const std::string& reader, const DeskRow& row, const std::string& uid,
             std::string* why) override;
  bool Record(const std::string& reader, const DeskRow& row, Change change,
              std::string* why) override;
  bool Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
              std::string* why) override;
  std::string Kept(const std::string& line) const override;
  bool Adopt(const std::vector<DeskRow>& rows, std::string* why) override;
  void SetListVersion(const std::string& version, const int columns[3]) override;

  const std::string& Journal() const { return journal_; }

 private:
  AuditLog log_;
  const std::string journal_;
  bool named_ = false;       // Recall read the journal: lines come as they are
  std::string version_;      // the list's, kept with each entry
  std::string columns_;      // the badge lines' columns, kept with each entry
  platform::FileLock lock_;  // the journal's, for this desk alone
};

}  // namespace desk
