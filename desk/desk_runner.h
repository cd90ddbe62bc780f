// The badge desk's hands on the reader: a thread of its own waits for each
// new tag and writes the badge it is given, so the desk's window never
// waits on a card, a reader or another program.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "badge/badge_writer.h"

namespace desk {

struct DeskJob {
  int row = -1;
  std::vector<std::string> pages;
  bool wipe = false;
  // Write the tag lying on the reader now, even one written before.
  bool now = false;
};

struct DeskEvent {
  enum Kind {
    kNote,   // `text`: what the wait is waiting on (held, service gone...)
    kTag,    // a new tag, `uid`, is being written with `row`'s badge
    kKnown,  // tag `uid` holds a badge of this run already: left alone
    kDone,   // `row` on `uid` came to `outcome`
  } kind;
  int row = -1;
  std::string uid, text;
  badge::Outcome outcome;
};

class DeskRunner {
 public:
  // `sink` hears each event on the runner's thread; a window posts it on.
  using Sink = std::function<void(const DeskEvent&)>;
  DeskRunner(std::string reader, Sink sink);
  ~DeskRunner();  // stops and joins
  DeskRunner(const DeskRunner&) = delete;
  DeskRunner& operator=(const DeskRunner&) = delete;

  // The badge for the next new tag; replaces one given before.
  void Arm(DeskJob job);
  // No badge to give: a tag laid now is left alone, and the wait stops.
  void Disarm();
  bool Armed();
  // UIDs never written again unless a job says `now`.
  void Known(const std::set<std::string>& uids);

 private:
  void Run();

  const std::string reader_;
  const Sink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<DeskJob> job_;
  std::set<std::string> known_;
  unsigned generation_ = 0;  // counts Arm and Disarm: a wait checks it
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace desk
