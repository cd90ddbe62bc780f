// The badge desk's store on PostgreSQL: several desks (each a reader, on
// one machine or many) share one list. The first desk on a list imports its
// rows; a row is claimed for a tag in one transaction that locks it, and
// the schema itself holds that a tag gets one written row and a written row
// one tag. Other desks hear of each change through LISTEN/NOTIFY.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desk/desk_options.h"
#include "desk/desk_store.h"
#include "desk/pg.h"
#include "desk/shared_store.h"
#include "scard/card_session.h"

namespace desk {

class PgStore : public DeskStore {
 public:
  // The schema version this program writes; a newer one is refused.
  static constexpr int kSchema = 2;
  // A row left being written by a desk that stopped is offered again after
  // this long.
  static constexpr int kLeaseSeconds = 30;
  // A server that went away is tried again this soon, and then less often.
  static constexpr int kRetryMs = 250, kRetryMaxMs = 2000;

  // `conninfo`: a postgresql:// URI or key=value pairs; the list is the one
  // `options` name, told apart from others by its content.
  PgStore(std::string conninfo, DeskOptions options);
  ~PgStore() override;  // stops listening first
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  std::string Where() const override;
  // Joins (or imports) the list. Many desks share it, so it never refuses;
  // a store that cannot be reached is told by Recall and each Claim.
  bool Take(std::string* holder) override;
  bool Claim(const std::string& reader, const DeskRow& row, const std::string& uid,
             std::string* why) override;
  bool Record(const std::string& reader, const DeskRow& row, Change change,
              std::string* why) override;
  bool Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
              std::string* why) override;
  std::string Kept(const std::string& line) const override { return line; }
  bool Adopt(const std::vector<DeskRow>& rows, std::string* why) override;
  void Watch(std::function<void()> changed) override;
  bool Elsewhere(int line) override;
  bool Lost() override;

  // The lease of this desk's claims; before Take.
  void SetLease(int seconds) { lease_ = seconds; }

  // The list's id in the store, 0 before Take.
  long long ListId() const { return list_; }

 private:
  // Connects and brings the schema up to date when not connected; false
  // with `why`.
  bool Ready(std::string* why);
  bool Migrate(std::string* why);
  bool Join(std::string* why);
  // The rows of version `prev` carried into this new one.
  bool CarryOver(const std::string& prev, const DeskModel& model, bool keyed, std::string* why);
  bool Current(std::string* why);
  bool ClaimOnce(const std::string& reader, const DeskRow& row, const std::string& uid,
                 std::string* why);
  // `again`: the change may have been kept already, before the connection
  // broke; then it is not kept twice.
  bool Keep(const std::string& reader, const DeskRow& row, Change change, bool again,
            std::string* why);
  bool RecallOnce(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                  std::string* why);
  // The changes kept back while the server was away, in order; false (and
  // the rest kept) when it went away again.
  bool Flush(std::string* why);
  // When the store was lost: tries it again; true when it is back.
  bool Revive();
  std::string Desk(const std::string& reader) const;
  void Notify();
  void Listen();
  void Changed();

  const std::string conninfo_;
  const DeskOptions options_;
  const std::string token_;  // this desk's NOTIFYs, told from the others'
  std::mutex lock_;          // Claim comes on the tag source's thread
  pg::Connection db_;
  std::atomic<long long> list_{0};
  std::string error_;  // why the store could not be reached, for Recall
  struct Held {
    std::string reader;
    DeskRow row;
    Change change;
  };
  std::vector<Held> held_;  // changes not kept while the server was away
  bool lost_ = false;       // the last failure was the server's absence
  std::chrono::steady_clock::time_point nextTry_{};
  int lease_ = kLeaseSeconds;
  std::mutex elsewhereLock_;
  std::map<int, bool> elsewhere_;  // lines Claim refused as another desk's
  // When the soonest lease of another desk's write runs out.
  std::chrono::steady_clock::time_point leaseEnds_{};
  std::function<void()> changed_;
  std::atomic<bool> quit_{false};
  int wake_[2] = {-1, -1};  // a pipe that ends the listener's wait
  scard::Thread listener_;
};

}  // namespace desk
