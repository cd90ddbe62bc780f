// The badge desk's hands on the reader: a thread of its own waits for each
// new tag and writes the badge it is given, so the desk's front never waits
// on a card, a reader or another program.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desk/tag_source.h"
#include "scard/card_session.h"

namespace desk {

class DeskRunner : public TagSource {
 public:
  // `sink` hears each event on the runner's thread; a front posts it on.
  DeskRunner(std::string reader, Sink sink);
  ~DeskRunner() override;  // stops and joins: the sink is not called after it
  DeskRunner(const DeskRunner&) = delete;
  DeskRunner& operator=(const DeskRunner&) = delete;

  void Arm(TagJob job) override;
  void Disarm() override;
  void Known(const std::set<std::string>& uids) override;

 private:
  void Run();

  const std::string reader_;
  const Sink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<TagJob> job_;
  std::set<std::string> known_;
  unsigned generation_ = 0;  // counts Arm and Disarm: a wait checks it
  bool quit_ = false;
  scard::Thread thread_;
};

}  // namespace desk
