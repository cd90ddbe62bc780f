// The wait for a tag on a reader, with its limit and cancellation: polled by
// the dialog's timer, or run to its end by the command line.
#pragma once

#include <functional>

class CSCardmgr;

namespace badge {

enum class TagWaitState { kPresent, kWaiting, kTimedOut, kStopped };

class TagWait {
 public:
  // `limitMs` < 0: no limit.
  TagWait(CSCardmgr& cardmgr, int reader, long limitMs)
      : m_cardmgr(cardmgr), m_reader(reader), m_limitMs(limitMs) {}
  // One look at the reader; `elapsedMs` is the time the wait has taken
  // with this look.
  TagWaitState Poll(long elapsedMs);

 private:
  CSCardmgr& m_cardmgr;
  int m_reader;
  long m_limitMs;
};

// Polls every `pollMs` until a tag is ready, the limit passes or `stop` says so.
TagWaitState WaitForTag(CSCardmgr& cardmgr, int reader, long limitMs,
                        const std::function<bool()>& stop, int pollMs = 100);

}  // namespace badge
