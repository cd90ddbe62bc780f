// The badge desk's controller without a window: a view that keeps what it
// was told, a tag source the test drives, and the front's poster as a queue
// the test runs when it says.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk/desk_controller.h"
#include "desk/desk_text.h"

namespace desk_test {

using namespace desk;

// The front's thread: closures wait until the test runs them, as Qt's
// queued calls wait for the event loop.
class PostQueue {
 public:
  DeskController::Poster Poster() {
    return [this](std::function<void()> f) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(f));
      }
      wake_.notify_all();
    };
  }
  // Runs what was posted until none is left.
  void RunAll() {
    while (auto f = Take()) (*f)();
  }
  // Runs what comes until `done` (asked after each) or `ms` pass.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_until(lock, end, [&] { return !queue_.empty(); })) return done();
      auto f = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      f();
    }
    return true;
  }
  // Runs what comes for `ms`.
  void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  std::optional<std::function<void()>> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto f = std::move(queue_.front());
    queue_.pop_front();
    return f;
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

class FakeView : public DeskView {
 public:
  void ShowPlace(const std::string& l, const std::string& s) override {
    list = l;
    store = s;
  }
  void ShowRows(int n, const std::vector<RowShown>& shown) override {
    total = n;
    lastShown.clear();
    for (const RowShown& r : shown) {
      rows[r.row] = r;
      lastShown.push_back(r.row);
    }
  }
  void ShowProgress(const DeskProgress& p) override { progress = p; }
  void ShowStatus(const Status& s) override { statuses.push_back(s); }
  void ShowReaders(const std::vector<std::string>& names, int selected) override {
    readers = names;
    reader = selected;
  }
  void ShowWipe(bool on) override { wipe = on; }
  void ShowFound(const std::vector<int>& rows) override { found = rows; }
  void Ask(DeskQuestion q, const std::string& suggested,
           std::function<void(const std::string&)> answer) override {
    asked.push_back({q, suggested});
    pending = std::move(answer);
  }

  const Status& Last() const {
    static const Status none;
    return statuses.empty() ? none : statuses.back();
  }
  std::string Says() const { return StatusText(Last()); }

  std::string list, store;
  int total = 0;
  std::map<int, RowShown> rows;
  std::vector<int> lastShown;
  DeskProgress progress;
  std::vector<Status> statuses;
  std::vector<std::string> readers;
  int reader = -2;
  bool wipe = false;
  std::vector<int> found;
  std::vector<std::pair<DeskQuestion, std::string>> asked;
  std::function<void(const std::string&)> pending;  // the last question's answer
};

// The sources a controller made, the live one driven by the test.
struct Sources;

class FakeSource : public TagSource {
 public:
  FakeSource(Sources* all, std::string reader, Sink sink);
  ~FakeSource() override;
  void Arm(TagJob j) override {
    job = std::move(j);
    ++arms;
  }
  void Disarm() override {
    job.reset();
    ++disarms;
  }
  void Known(const std::set<std::string>& uids) override { known.insert(uids.begin(), uids.end()); }

  Sources* const all;
  const std::string reader;
  const Sink sink;
  std::optional<TagJob> job;
  std::set<std::string> known;
  int arms = 0, disarms = 0;
  // Told as the source stops: a write that ended while it was stopping.
  std::optional<TagEvent> last;
};

struct Sources {
  std::vector<std::string> made;  // the reader of each, in order
  FakeSource* live = nullptr;
  DeskController::SourceMaker Maker() {
    return [this](const std::string& reader, TagSource::Sink sink) {
      made.push_back(reader);
      return std::make_unique<FakeSource>(this, reader, std::move(sink));
    };
  }
};

inline FakeSource::FakeSource(Sources* a, std::string r, Sink s)
    : all(a), reader(std::move(r)), sink(std::move(s)) {
  all->live = this;
}

inline FakeSource::~FakeSource() {
  if (last) sink(*last);
  if (all->live == this) all->live = nullptr;
}

inline badge::Outcome Written(bool verified = true) {
  badge::Outcome o;
  o.result = badge::Result::kWritten;
  o.verified = verified;
  return o;
}

inline badge::Outcome Failed() {
  badge::Outcome o;
  o.result = badge::Result::kNotHeld;
  return o;
}

}  // namespace desk_test
