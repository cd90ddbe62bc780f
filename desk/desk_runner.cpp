#include "desk/desk_runner.h"

#include <chrono>

#include "apdu/apdu_run.h"
#include "badge/card_link.h"
#include "scard/card_monitor.h"
#include "scard/sc_cardmgr.h"

namespace desk {

DeskRunner::DeskRunner(std::string reader, Sink sink)
    : reader_(std::move(reader)), sink_(std::move(sink)) {
  thread_ = scard::Thread([this] { Run(); });
}

DeskRunner::~DeskRunner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.Join();
}

void DeskRunner::Arm(TagJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    ++generation_;
  }
  wake_.notify_all();
}

void DeskRunner::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  job_.reset();
  ++generation_;
}

void DeskRunner::Known(const std::set<std::string>& uids) {
  std::lock_guard<std::mutex> lock(mutex_);
  known_.insert(uids.begin(), uids.end());
}

void DeskRunner::Run() {
  CSCardmgr m;
  m.m_bTraceStates = false;
  scard::CardMonitor monitor;
  std::string lastUid;   // the tag handled last ("" when it gave none)
  bool handled = false;  // a tag was handled: one that stays is not taken again
  // Only a tag laid on from now on counts: one lying there when the desk
  // opens may hold anything, and is written only when the user says so.
  bool fresh = true;
  for (;;) {
    unsigned generation = 0;
    bool now = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || job_.has_value(); });
      if (quit_) return;
      generation = generation_;
      now = job_->now;
    }
    scard::CardWaitRequest req;
    req.reader = reader_;
    req.fresh = fresh && !now;
    // The wait ends when the desk has no badge to give any more, or when a
    // new one must go onto the tag lying there.
    req.stop = [&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return quit_ || !job_ || (generation != generation_ && job_->now);
    };
    req.note = [&](scard::WaitNote n) { sink_({.kind = TagEvent::kWaitNote, .note = n}); };
    int32_t failure = 0;
    if (scard::WaitForCard(monitor, m, req, &failure) != scard::CardWait::kReady) continue;
    std::string uid;
    int sw = 0;
    // A tag that gives no UID is never written: it could not be told from
    // the next one.
    if (!apdu::ReadTagUid(m, &uid, &sw)) {
      // Gone again as it came (lifted, or laid as another): look again.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (uid.empty()) {
      sink_({.kind = TagEvent::kNoUid, .sw = sw});
      fresh = true;
      handled = false;
      continue;
    }
    TagJob job;
    bool known = false;  // told once the lock is let go: the sink may call back
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
      if (!job_) continue;  // Esc came as the tag did
      now = job_->now;
      if (!now && !fresh && handled && uid == lastUid) {
        fresh = true;  // the tag handled last still lies there
        continue;
      }
      if (known_.count(uid) && uid != job_->over) {
        // Never written over without the user's word: the job waits for
        // the next tag, and the front asks.
        known = true;
        job.row = job_->row;
        job_->now = false;
      } else {
        job = std::move(*job_);
        job_.reset();
      }
    }
    if (known) {
      fresh = true;
      lastUid = uid;
      sink_({.kind = TagEvent::kKnown, .row = job.row, .uid = uid, .now = now});
      continue;
    }
    lastUid = uid;
    handled = true;
    fresh = false;
    std::string why;
    if (job.claim && !job.claim(uid, &why)) {
      sink_({.kind = TagEvent::kUnclaimed, .row = job.row, .uid = uid, .why = why});
      continue;
    }
    sink_({.kind = TagEvent::kWriting, .row = job.row, .uid = uid});
    TagEvent done{.kind = TagEvent::kDone, .row = job.row, .uid = uid};
    if (job.cutOff.empty() || uid != job.cutOff || job.wipe ||
        !badge::HoldsBadge(badge::CardLink(m), job.pages, &done.outcome)) {
      badge::BadgeWriter writer(job.pages, {.verify = true, .check = true, .wipe = job.wipe});
      done.outcome = writer.Run(badge::CardLink(m));
    }
    if (done.outcome.result == badge::Result::kWritten && !uid.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      known_.insert(uid);
    }
    sink_(done);
  }
}

}  // namespace desk
