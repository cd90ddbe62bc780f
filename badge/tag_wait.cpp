/*
 * Waits for a tag by asking for the card state again and again. WaitForTag blocks, handing
 * TagWait::Poll the elapsed time; Poll sorts each look into present, waiting or timed out and
 * keeps the failure code. The loop adds the two endings Poll never returns, stopped and service
 * gone, and NoTagText words the last code.
 */
#include "badge/tag_wait.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace badge {

namespace {
// The enumerated state of a card that is ready for APDUs.
constexpr unsigned long kSpecific = 6;
}  // namespace

bool ServiceGone(int32_t code) {
  return code == static_cast<int32_t>(SCARD_E_NO_SERVICE) ||
         code == static_cast<int32_t>(SCARD_E_SERVICE_STOPPED) ||
         code == static_cast<int32_t>(SCARD_E_INVALID_HANDLE);
}

long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TagWaitState TagWait::Poll(long elapsedMs) {
  // A present tag returns before m_lastFailure is touched, so LastFailure then still holds the
  // code of the look before.
  if (m_cardmgr.GetCardState(m_reader) == kSpecific) return TagWaitState::kPresent;
  int32_t rv = m_cardmgr.m_lResult;
  bool noTag = rv == 0 || rv == static_cast<int32_t>(SCARD_E_NO_SMARTCARD) ||
               rv == static_cast<int32_t>(SCARD_W_REMOVED_CARD) ||
               rv == static_cast<int32_t>(SCARD_W_UNPOWERED_CARD) ||
               rv == static_cast<int32_t>(SCARD_W_UNRESPONSIVE_CARD);
  m_lastFailure = noTag ? 0 : rv;
  // Checked after the look, so a tag found on the last one still counts. The limit itself is
  // within the time: with 5000, a look at 5000 ms waits on and one at 5001 ms ends.
  if (m_limitMs >= 0 && elapsedMs > m_limitMs) return TagWaitState::kTimedOut;
  return TagWaitState::kWaiting;
}

TagWaitState WaitForTag(CSCardmgr& cardmgr, int reader, long limitMs,
                        const std::function<bool()>& stop, int32_t* lastFailure, int pollMs) {
  TagWait wait(cardmgr, reader, limitMs);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    TagWaitState s = wait.Poll(MsSince(start));
    if (lastFailure) *lastFailure = wait.LastFailure();
    if (s != TagWaitState::kWaiting) return s;
    // Comes after the check of s, so a service lost on the look that passes the limit is reported
    // as kTimedOut, with its code in lastFailure.
    if (ServiceGone(wait.LastFailure())) return TagWaitState::kNoService;
    // Asked once per round, so a stop can go unnoticed for about pollMs.
    if (stop && stop()) return TagWaitState::kStopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

std::string NoTagText(const std::string& reader, double seconds, int32_t lastFailure,
                      const char* nothing) {
  char buf[1400];
  if (lastFailure == 0)
    snprintf(buf, sizeof buf, "No tag came on %s within %g seconds: %s.", reader.c_str(), seconds,
             nothing);
  else if (lastFailure == static_cast<int32_t>(SCARD_E_SHARING_VIOLATION))
    snprintf(buf, sizeof buf,
             "The tag on %s is held by another program (0x%08X: %s) and was not free within %g "
             "seconds: %s.",
             reader.c_str(), static_cast<uint32_t>(lastFailure), ResultText(lastFailure), seconds,
             nothing);
  else
    snprintf(buf, sizeof buf, "The reader %s could not be used (0x%08X: %s) within %g seconds: %s.",
             reader.c_str(), static_cast<uint32_t>(lastFailure), ResultText(lastFailure), seconds,
             nothing);
  return buf;
}

}  // namespace badge
