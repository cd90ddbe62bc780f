#include "badge/tag_wait.h"

#include <chrono>
#include <thread>

#include "scard/sc_cardmgr.h"

namespace badge {

namespace {
// The enumerated state of a card that is ready for APDUs.
constexpr unsigned long kSpecific = 6;
}  // namespace

TagWaitState TagWait::Poll(long elapsedMs) {
  if (m_cardmgr.GetCardState(m_reader) == kSpecific) return TagWaitState::kPresent;
  if (m_limitMs >= 0 && elapsedMs > m_limitMs) return TagWaitState::kTimedOut;
  return TagWaitState::kWaiting;
}

TagWaitState WaitForTag(CSCardmgr& cardmgr, int reader, long limitMs,
                        const std::function<bool()>& stop, int pollMs) {
  TagWait wait(cardmgr, reader, limitMs);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    long waited = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    TagWaitState s = wait.Poll(waited);
    if (s != TagWaitState::kWaiting) return s;
    if (stop && stop()) return TagWaitState::kStopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

}  // namespace badge
