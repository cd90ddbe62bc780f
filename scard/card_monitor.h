// Follows the PC/SC service, its readers and the cards on them as events,
// with SCardGetStatusChange on a context of its own, and holds the one wait
// for a card that the dialog and the command line share.
//
// No call here waits longer than a short slice, so a stop request, a dead
// service or a deadline is seen at once; Cancel wakes a wait from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scard/pcsc.h"

class CSCardmgr;

namespace scard {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start` on the steady clock.
long MsSince(Clock::time_point start);

// True for the codes of a PC/SC service that went away (or of a context that
// a restarted service no longer knows, or a broken line to it).
bool ServiceGone(int32_t code);

struct ReaderView {
  std::string name;
  DWORD state = 0;  // SCARD_STATE_* bits with the event counter in the top half
  std::vector<uint8_t> atr;
  bool CardPresent() const { return (state & SCARD_STATE_PRESENT) && !(state & SCARD_STATE_MUTE); }
  bool Exclusive() const { return (state & SCARD_STATE_EXCLUSIVE) != 0; }
  // Another program is connected to the card (shared).
  bool InUse() const { return (state & SCARD_STATE_INUSE) != 0; }
  unsigned Events() const { return static_cast<unsigned>(state >> 16); }
};

struct MonitorEvent {
  enum class Kind {
    kReaders,      // readers came or went; Readers() has the new list
    kCardIn,       // a card came on `reader`
    kCardOut,      // the card on `reader` left
    kServiceGone,  // the service stopped; `code` says how it was seen
    kServiceBack,  // the service answers again; Readers() is fresh
  };
  Kind kind;
  std::string reader;
  std::vector<uint8_t> atr;
  int32_t code = 0;
};

class CardMonitor {
 public:
  // Opens nothing yet: Start or the first Wait does, on the thread that waits.
  CardMonitor() = default;
  ~CardMonitor();
  CardMonitor(const CardMonitor&) = delete;
  CardMonitor& operator=(const CardMonitor&) = delete;

  // Waits up to `timeoutMs` for changes and returns them. Returns early, with
  // what it has, after a change or a Cancel; an empty list when time ran out.
  std::vector<MonitorEvent> Wait(long timeoutMs);
  // Sets up the context and reads the readers' states when there is none;
  // false when the service does not answer.
  bool Start() { return m_hasContext || Open(); }
  // Gives the context back; a later Start or Wait sets up a new one.
  void Stop() { Close(); }
  // Any thread: the running wait, or the next one, returns at once.
  void Cancel();

  bool ServiceUp() const { return m_hasContext; }
  int32_t LastCode() const { return m_lastCode; }
  const std::vector<ReaderView>& Readers() const { return m_readers; }
  const ReaderView* Find(const std::string& name) const;

 private:
  bool Open();
  void Close();
  std::vector<std::string> ListNames(int32_t* code);
  void SetReaders(const std::vector<std::string>& names);
  void Prime();
  bool TakeCancel();

  std::mutex m_cancelMutex;  // guards the context against Cancel from another thread
  std::atomic<bool> m_cancel{false};
  Context m_context;
  std::atomic<bool> m_hasContext{false};  // m_context is valid, for other threads
  bool m_reportBack = false;              // the service was gone: say when it is back
  int32_t m_lastCode = 0;
  DWORD m_pnpState = 0;
  std::vector<ReaderView> m_readers;
};

// One look at a reader through a context the caller has, without waiting;
// state 0 when the look fails.
ReaderView Look(const Context& context, const std::string& reader);

// What a wait for a card was told on its way, for the words the caller shows.
enum class WaitNote {
  kHeld,         // the card is held by another program; waiting on
  kFree,         // it is free again
  kServiceGone,  // the service stopped; waiting for it to come back
  kServiceBack,  // the service answers again
  kNoReader,     // the reader is not (or no longer) attached
};

enum class CardWait { kReady, kTimedOut, kStopped };

struct CardWaitRequest {
  std::string reader;
  Clock::time_point deadline = Clock::time_point::max();
  std::function<bool()> stop;  // asked often; true ends the wait
  std::function<void(WaitNote)> note;
  // A card that lies on the reader when the wait begins does not count: only
  // one laid on later does (the next badge of a batch).
  bool fresh = false;
  // A look at the reader the caller took just now on the card manager's
  // context, so the wait need not look again.
  std::optional<ReaderView> seen;
};

// Waits through `monitor` until the reader holds a card, then connects
// `cardmgr` to it, all within the deadline: the connect runs off the caller's
// thread on the card manager's context (a new one when it has none), so a
// connect that waits behind another program's transaction cannot outlast it;
// a connect left behind takes its context with it. A card already lying
// there is connected at once, without setting up the monitor, and on the
// caller's thread when no other program is connected to it (nothing to wait
// behind then). On kReady the card manager holds
// that context and card, and the card is in state 6 (specific). `lastFailure`
// gets the PC/SC code that kept the card from being used (0 when none came).
CardWait WaitForCard(CardMonitor& monitor, CSCardmgr& cardmgr, const CardWaitRequest& request,
                     int32_t* lastFailure = nullptr);

// One connect to the card on the reader, off the caller's thread and within
// the request's deadline (a hold by another program past it counts as a
// sharing violation). False with cardmgr.m_lResult and m_szError set.
bool ConnectWithin(CSCardmgr& cardmgr, const CardWaitRequest& request);

// Words for a wait that ended without a card: none came, or the reader could
// not be used (`lastFailure`), named with its PC/SC words; `nothing` ends it.
std::string NoTagText(const std::string& reader, double seconds, int32_t lastFailure,
                      const char* nothing = "nothing was written");

// Words for a note while a wait goes on.
std::string WaitNoteText(WaitNote note, const std::string& reader);

// The next step for a machine without the service or without a reader;
// `followed`: the window finds them on its own once they are there.
std::string NoServiceText(bool followed = true);
std::string NoReaderText(bool followed = true);

}  // namespace scard
