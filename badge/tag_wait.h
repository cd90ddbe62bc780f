// The wait for a tag on a reader, with its limit and cancellation: polled by
// the dialog's timer, or run to its end by the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class CSCardmgr;

namespace badge {

// Milliseconds since `start` on the steady clock: the waits' measure.
long MsSince(std::chrono::steady_clock::time_point start);

enum class TagWaitState { kPresent, kWaiting, kTimedOut, kStopped, kNoService };

// True for the codes of a PC/SC service that went away (or of a context that
// a restarted service no longer knows).
bool ServiceGone(int32_t code);

class TagWait {
 public:
  // `limitMs` < 0: no limit.
  TagWait(CSCardmgr& cardmgr, int reader, long limitMs)
      : m_cardmgr(cardmgr), m_reader(reader), m_limitMs(limitMs) {}
  // One look at the reader; `elapsedMs` is the time the wait has taken
  // with this look.
  TagWaitState Poll(long elapsedMs);
  // The PC/SC code of the last look that failed for another reason than no
  // tag (the tag held by another program, the service gone); 0 when none.
  int32_t LastFailure() const { return m_lastFailure; }

 private:
  CSCardmgr& m_cardmgr;
  int m_reader;
  long m_limitMs;
  int32_t m_lastFailure = 0;
};

// Polls every `pollMs` until a tag is ready, the limit passes, `stop` says so
// or the service goes away (kNoService); `lastFailure` gets TagWait::LastFailure.
TagWaitState WaitForTag(CSCardmgr& cardmgr, int reader, long limitMs,
                        const std::function<bool()>& stop, int32_t* lastFailure = nullptr,
                        int pollMs = 100);

// Words for a wait that ended without a tag: none came, or the reader could
// not be used (`lastFailure`), named with its PC/SC words; `nothing` ends it.
std::string NoTagText(const std::string& reader, double seconds, int32_t lastFailure,
                      const char* nothing = "nothing was written");

}  // namespace badge
