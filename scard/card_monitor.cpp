#include "scard/card_monitor.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "scard/atr.h"
#include "scard/card_session.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace scard {

namespace {

const char kPnp[] = "\\\\?PnP?\\Notification";
// The longest a single call may wait: what a stop request or a deadline
// may be late by, at worst.
constexpr long kSliceMs = 250;
// Between two asks when the service answered with nothing new.
constexpr long kUnchangedNapMs = 25;
// A connect still running after this long waits behind another program.
constexpr long kHeldAfterMs = 200;

DWORD Known(DWORD eventState) { return eventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED); }

bool NoCardCode(LONG rv) {
  return rv == SCARD_E_NO_SMARTCARD || rv == SCARD_W_REMOVED_CARD || rv == SCARD_W_UNPOWERED_CARD ||
         rv == SCARD_W_UNRESPONSIVE_CARD || rv == SCARD_E_READER_UNAVAILABLE;
}

}  // namespace

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool ServiceGone(int32_t code) {
  return code == static_cast<int32_t>(SCARD_E_NO_SERVICE) ||
         code == static_cast<int32_t>(SCARD_E_SERVICE_STOPPED) ||
         code == static_cast<int32_t>(SCARD_E_INVALID_HANDLE) ||
         code == static_cast<int32_t>(SCARD_F_COMM_ERROR);
}

CardMonitor::~CardMonitor() { Close(); }

const ReaderView* CardMonitor::Find(const std::string& name) const {
  for (const ReaderView& r : m_readers)
    if (r.name == name) return &r;
  return nullptr;
}

void CardMonitor::Cancel() {
  m_cancel = true;
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  if (m_hasContext) (void)m_context.Cancel();
}

bool CardMonitor::TakeCancel() { return m_cancel.exchange(false); }

bool CardMonitor::Open() {
  Context context;
  Rv rv = Context::Establish(&context);
  m_lastCode = rv.value();
  if (!rv) return false;
  {
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_context = std::move(context);
    m_hasContext = true;
  }
  m_readers.clear();
  m_pnpState = SCARD_STATE_UNAWARE;
  int32_t code = 0;
  SetReaders(ListNames(&code));
  return true;
}

void CardMonitor::Close() {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  m_context.Release();
  m_hasContext = false;
}

std::vector<std::string> CardMonitor::ListNames(int32_t* code) {
  std::vector<std::string> names;
  // None attached, or the service went: an empty list.
  *code = m_context.ListReaders(&names).value();
  return names;
}

// Keeps what is known of readers that stay; new ones are read at once.
void CardMonitor::SetReaders(const std::vector<std::string>& names) {
  std::vector<ReaderView> next;
  for (const std::string& n : names) {
    const ReaderView* old = Find(n);
    next.push_back(old ? *old : ReaderView{n, SCARD_STATE_UNAWARE, {}});
  }
  m_readers = std::move(next);
  Prime();
}

void CardMonitor::Prime() {
  std::vector<SCARD_READERSTATE> states;
  std::vector<size_t> index;
  for (size_t i = 0; i < m_readers.size(); ++i) {
    if (m_readers[i].state != SCARD_STATE_UNAWARE) continue;
    SCARD_READERSTATE s{};
    s.szReader = m_readers[i].name.c_str();
    s.dwCurrentState = SCARD_STATE_UNAWARE;
    states.push_back(s);
    index.push_back(i);
  }
  if (states.empty()) return;
  if (!m_context.GetStatusChange(0, states.data(), static_cast<DWORD>(states.size()))) return;
  for (size_t k = 0; k < states.size(); ++k) {
    ReaderView& r = m_readers[index[k]];
    r.state = Known(states[k].dwEventState);
    r.atr.assign(states[k].rgbAtr,
                 states[k].rgbAtr + std::min<DWORD>(states[k].cbAtr, CAtr::kMaxAtr));
  }
}

std::vector<MonitorEvent> CardMonitor::Wait(long timeoutMs) {
  std::vector<MonitorEvent> events;
  const auto start = Clock::now();
  auto left = [&] { return std::max(0L, timeoutMs - MsSince(start)); };
  for (;;) {
    if (TakeCancel()) return events;
    if (!m_hasContext) {
      if (Open()) {
        if (m_reportBack) events.push_back({MonitorEvent::Kind::kServiceBack, "", {}, 0});
        m_reportBack = false;
        return events;
      }
      long nap = std::min(left(), 100L);
      if (nap <= 0) return events;
      std::this_thread::sleep_for(std::chrono::milliseconds(nap));
      continue;
    }
    std::vector<SCARD_READERSTATE> states(m_readers.size() + 1);
    states[0].szReader = kPnp;
    states[0].dwCurrentState = m_pnpState;
    for (size_t i = 0; i < m_readers.size(); ++i) {
      states[i + 1].szReader = m_readers[i].name.c_str();
      states[i + 1].dwCurrentState = m_readers[i].state;
    }
    const LONG rv = m_context
                        .GetStatusChange(static_cast<DWORD>(std::min(left(), kSliceMs)),
                                         states.data(), static_cast<DWORD>(states.size()))
                        .code;
    if (rv == SCARD_E_TIMEOUT) {
      if (left() <= 0) return events;
      continue;
    }
    if (rv == SCARD_E_CANCELLED) continue;
    if (rv != SCARD_S_SUCCESS) {
      // Whatever ends the wait this way leaves the context unusable: start
      // again with a new one once the service answers.
      // A daemon going down may end the call with another code than its own
      // (a security violation, a broken line): the service tells what it was.
      Close();
      if (Open()) {
        events.push_back({MonitorEvent::Kind::kReaders, "", {}, 0});
        return events;
      }
      if (!ServiceGone(m_lastCode)) m_lastCode = static_cast<int32_t>(SCARD_E_NO_SERVICE);
      m_readers.clear();
      m_reportBack = true;
      events.push_back({MonitorEvent::Kind::kServiceGone, "", {}, m_lastCode});
      return events;
    }
    // A library that answers at once with the very states it was given
    // would make this a busy loop: Wine's winscard passes the service no
    // current states, so its every wait returns at once. Nothing is new
    // then: ask again a little later, within the same timeout.
    bool same = Known(states[0].dwEventState) == m_pnpState;
    for (size_t i = 0; same && i < m_readers.size(); ++i)
      same = Known(states[i + 1].dwEventState) == m_readers[i].state;
    if (same) {
      const long nap = std::min(left(), kUnchangedNapMs);
      if (nap <= 0) return events;
      std::this_thread::sleep_for(std::chrono::milliseconds(nap));
      continue;
    }
    bool relist = (states[0].dwEventState & SCARD_STATE_CHANGED) != 0;
    m_pnpState = Known(states[0].dwEventState);
    for (size_t i = 0; i < m_readers.size(); ++i) {
      const SCARD_READERSTATE& s = states[i + 1];
      if (!(s.dwEventState & SCARD_STATE_CHANGED)) continue;
      if (s.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) relist = true;
      ReaderView& r = m_readers[i];
      ReaderView now{r.name, Known(s.dwEventState), {}};
      now.atr.assign(s.rgbAtr, s.rgbAtr + std::min<DWORD>(s.cbAtr, CAtr::kMaxAtr));
      const bool was = r.CardPresent(), is = now.CardPresent();
      // Two events or more between looks: a card left and another came.
      const bool swapped = was && is && now.Events() - r.Events() >= 2;
      if ((was && !is) || swapped) events.push_back({MonitorEvent::Kind::kCardOut, r.name, {}, 0});
      if ((!was && is) || swapped)
        events.push_back({MonitorEvent::Kind::kCardIn, r.name, now.atr, 0});
      r = std::move(now);
    }
    if (relist) {
      int32_t code = 0;
      std::vector<std::string> names = ListNames(&code);
      std::vector<std::string> before;
      for (const ReaderView& r : m_readers) before.push_back(r.name);
      if (names != before) {
        SetReaders(names);
        events.push_back({MonitorEvent::Kind::kReaders, "", {}, 0});
      }
    }
    return events;
  }
}

namespace {

// One connect on a context of its own, on a thread of its own. When the
// caller stops waiting for it, the thread gives back what it got.
struct PendingConnect {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false, abandoned = false;
  Context context;  // the caller's, or one the thread sets up
  Card card;
  Rv establish, connect;
};

void RunConnect(std::shared_ptr<PendingConnect> p, std::string reader, bool trace) {
  // Only this thread touches the context and card until it says done.
  Context context = std::move(p->context);
  Card card;
  Rv establish = context.valid() ? Rv{} : Context::Establish(&context, trace);
  Rv connect{SCARD_E_NO_SERVICE};
  if (establish) connect = context.Connect(reader, &card);
  std::lock_guard<std::mutex> lock(p->mutex);
  if (p->abandoned) return;  // the card and context go back here
  p->context = std::move(context);
  p->card = std::move(card);
  p->establish = establish;
  p->connect = connect;
  p->done = true;
  p->done_cv.notify_all();
}

enum class Connected { kYes, kFailed, kDeadline, kStopped };

// Hands a finished connect's context and card to the card manager.
Connected Settle(CSCardmgr& cardmgr, Context context, Card card, Rv establish, Rv connect,
                 const std::string& reader, int32_t* failure) {
  if (!establish || !connect) {
    const Rv rv = !establish ? establish : connect;
    // A context from before a restart of the service is dead: the next try
    // sets up a new one.
    if (context.valid() && !ServiceGone(rv.value())) cardmgr.AdoptContext(std::move(context));
    cardmgr.m_lResult = rv.value();
    *failure = NoCardCode(rv.code) ? 0 : rv.value();
    return Connected::kFailed;
  }
  cardmgr.Adopt(std::move(context), std::move(card), reader);
  return Connected::kYes;
}

// `here`: on the caller's thread, for a card no other program is on (no
// transaction to wait behind, so a thread would only cost time); else on a
// thread of its own, bounded by the deadline and the stop request.
Connected TryConnect(CSCardmgr& cardmgr, const CardWaitRequest& req, bool* heldNoted,
                     int32_t* failure, bool here) {
  if (here && cardmgr.HasContext()) {
    Context context = cardmgr.TakeContext();
    Card card;
    const Rv connect = context.Connect(req.reader, &card);
    return Settle(cardmgr, std::move(context), std::move(card), Rv{}, connect, req.reader, failure);
  }
  auto p = std::make_shared<PendingConnect>();
  p->context = cardmgr.TakeContext();
  Thread connecting(
      [p, reader = req.reader, trace = cardmgr.m_bTraceCalls] { RunConnect(p, reader, trace); });
  const auto start = Clock::now();
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    if (p->done_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return p->done; })) break;
    const bool stop = req.stop && req.stop();
    if (stop || Clock::now() >= req.deadline) {
      p->abandoned = true;
      *failure = static_cast<int32_t>(SCARD_E_SHARING_VIOLATION);
      lock.unlock();
      // Still held up by another program: it gives back what it gets, later.
      LeaveBehind(std::move(connecting));
      return stop ? Connected::kStopped : Connected::kDeadline;
    }
    if (!*heldNoted && MsSince(start) >= kHeldAfterMs) {
      *heldNoted = true;
      *failure = static_cast<int32_t>(SCARD_E_SHARING_VIOLATION);
      lock.unlock();
      if (req.note) req.note(WaitNote::kHeld);
      lock.lock();
    }
  }
  lock.unlock();
  connecting.Join();
  lock.lock();
  return Settle(cardmgr, std::move(p->context), std::move(p->card), p->establish, p->connect,
                req.reader, failure);
}

}  // namespace

ReaderView Look(const Context& context, const std::string& reader) {
  SCARD_READERSTATE s;
  ReaderView v{reader, 0, {}};
  if (!LookAt(context, reader, &s)) return v;
  v.state = Known(s.dwEventState);
  v.atr.assign(s.rgbAtr, s.rgbAtr + std::min<DWORD>(s.cbAtr, CAtr::kMaxAtr));
  return v;
}

CardWait WaitForCard(CardMonitor& monitor, CSCardmgr& cardmgr, const CardWaitRequest& req,
                     int32_t* lastFailure) {
  int32_t failure = 0, unused = 0;
  if (!lastFailure) lastFailure = &unused;
  *lastFailure = 0;
  bool held = false, gone = false, noReader = false;
  auto note = [&](WaitNote n) {
    if (req.note) req.note(n);
  };
  auto setHeld = [&](bool now) {
    if (now != held) note(now ? WaitNote::kHeld : WaitNote::kFree);
    held = now;
  };
  // One connect: the card in state 6 ends the wait; otherwise it goes on.
  auto attempt = [&](bool here) -> std::optional<CardWait> {
    bool heldNoted = held;
    Connected c = TryConnect(cardmgr, req, &heldNoted, &failure, here);
    held = held || heldNoted;
    *lastFailure = failure;
    if (c == Connected::kStopped) return CardWait::kStopped;
    if (c == Connected::kDeadline) return CardWait::kTimedOut;
    if (c == Connected::kYes) {
      if (cardmgr.ConnectedState() == 6) {
        if (held) note(WaitNote::kFree);
        *lastFailure = 0;
        return CardWait::kReady;
      }
      *lastFailure = cardmgr.m_lResult;
    } else if (failure == static_cast<int32_t>(SCARD_E_SHARING_VIOLATION)) {
      setHeld(true);
    }
    return std::nullopt;
  };
  // A card lying there already needs no monitor: the command line's write
  // then costs one context.
  if (!req.fresh && !monitor.ServiceUp() && cardmgr.HasContext()) {
    const ReaderView now = req.seen ? *req.seen : Look(cardmgr.context(), req.reader);
    if (now.CardPresent() && !now.Exclusive())
      if (std::optional<CardWait> done = attempt(!now.InUse())) return *done;
  }
  monitor.Start();
  // For a fresh card: the card lying there now, by its event count.
  const ReaderView* first = monitor.Find(req.reader);
  bool skip = req.fresh && first && first->CardPresent();
  unsigned skipEvents = skip ? first->Events() : 0;
  for (;;) {
    if (req.stop && req.stop()) return CardWait::kStopped;
    if (Clock::now() >= req.deadline) return CardWait::kTimedOut;
    if (!monitor.ServiceUp()) {
      if (!gone) note(WaitNote::kServiceGone);
      gone = true;
      *lastFailure = monitor.LastCode();
    } else if (gone) {
      // Back, however the monitor came to know it.
      gone = false;
      *lastFailure = 0;
      note(WaitNote::kServiceBack);
      continue;
    } else if (const ReaderView* r = monitor.Find(req.reader); !r) {
      if (!noReader) note(WaitNote::kNoReader);
      noReader = true;
      *lastFailure = static_cast<int32_t>(SCARD_E_UNKNOWN_READER);
    } else {
      noReader = false;
      if (skip && (!r->CardPresent() || r->Events() != skipEvents)) skip = false;
      if (!r->CardPresent()) {
        setHeld(false);
        *lastFailure = 0;
      } else if (skip) {
        // The card written before: wait for it to leave.
      } else if (r->Exclusive()) {
        *lastFailure = static_cast<int32_t>(SCARD_E_SHARING_VIOLATION);
        setHeld(true);
      } else if (std::optional<CardWait> done = attempt(false)) {
        return *done;
      }
    }
    const long toDeadline = static_cast<long>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(req.deadline - Clock::now())
               .count()));
    const long left = std::min(toDeadline, kSliceMs);
    for (const MonitorEvent& e : monitor.Wait(left)) {
      if (e.kind == MonitorEvent::Kind::kServiceGone && !gone) {
        gone = true;
        *lastFailure = e.code;
        note(WaitNote::kServiceGone);
      }
    }
  }
}

bool ConnectWithin(CSCardmgr& cardmgr, const CardWaitRequest& req) {
  bool held = false;
  int32_t failure = 0;
  Connected c = TryConnect(cardmgr, req, &held, &failure, false);
  if (c == Connected::kYes) return true;
  if (c != Connected::kFailed) cardmgr.m_lResult = static_cast<int32_t>(SCARD_E_SHARING_VIOLATION);
  // The words of the card manager's own connect.
  snprintf(cardmgr.m_szError, sizeof cardmgr.m_szError, "Cannot connect to this reader(Err: 0x%08x",
           static_cast<uint32_t>(cardmgr.m_lResult));
  return false;
}

std::string NoTagText(const std::string& reader, double seconds, int32_t lastFailure,
                      const char* nothing) {
  char buf[1400];
  const char* plural = seconds == 1 ? "" : "s";
  if (lastFailure == 0)
    snprintf(buf, sizeof buf, "No tag came on %s within %g second%s: %s.", reader.c_str(), seconds,
             plural, nothing);
  else if (lastFailure == static_cast<int32_t>(SCARD_E_SHARING_VIOLATION))
    snprintf(buf, sizeof buf,
             "The tag on %s is held by another program (0x%08X: %s) and was not free within %g "
             "second%s: %s.",
             reader.c_str(), static_cast<uint32_t>(lastFailure), ResultText(lastFailure), seconds,
             plural, nothing);
  else
    snprintf(buf, sizeof buf,
             "The reader %s could not be used (0x%08X: %s) within %g second%s: %s.", reader.c_str(),
             static_cast<uint32_t>(lastFailure), ResultText(lastFailure), seconds, plural, nothing);
  return buf;
}

std::string WaitNoteText(WaitNote note, const std::string& reader) {
  switch (note) {
    case WaitNote::kHeld:
      return "The tag on " + reader + " is held by another program, waiting...";
    case WaitNote::kFree:
      return "The tag on " + reader + " is free again.";
    case WaitNote::kServiceGone:
      return "The PC/SC service stopped; waiting for it to come back...";
    case WaitNote::kServiceBack:
      return "The PC/SC service is back; waiting for a tag on " + reader + "...";
    case WaitNote::kNoReader:
      return "The reader " + reader + " is not attached; waiting for it...";
  }
  return "";
}

std::string NoServiceText(bool followed) {
  return std::string(
             "The PC/SC service is not running. Start it (sudo systemctl start "
             "pcscd.socket)") +
         (followed ? "; Corvane finds it on its own." : ".");
}

std::string NoReaderText(bool followed) {
  return std::string("No reader is attached. Plug one in") +
         (followed ? "; it is listed on its own." : ".") +
         " An ACR122U-class reader may be held by the kernel's pn533_usb module (sudo modprobe "
         "-r pn533_usb pn533).";
}

}  // namespace scard
