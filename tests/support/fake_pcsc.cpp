/*
 * Answers the PC/SC calls out of one shared FakePcsc object instead of a daemon. A test sets
 * result codes and data in it, runs the code under test, then reads back the counters and the
 * recorded arguments. The calls that use the object hold one lock while they do, since several
 * threads may make them. Settings and counters last for the whole process, so they carry over from
 * test to test until Reset.
 */
#include "tests/support/fake_pcsc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

FakePcsc& FakePcsc::Get() {
  static FakePcsc fake;
  return fake;
}

// Assigns a fresh object over the old one, which restores each default and zeroes the counters. It
// does not take g_lock, so call it only while no other thread is making PC/SC calls.
void FakePcsc::Reset() { Get() = FakePcsc(); }

namespace {
// Calls come from the dialog's threads too.
std::recursive_mutex g_lock;
}  // namespace

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT ctx) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  // Counted before the result is chosen, so failed attempts show too. The count also makes each
  // context distinct: the first is 1001.
  ++f.establishCalls;
  if (f.establish != SCARD_S_SUCCESS) return f.establish;
  *ctx = 1000 + f.establishCalls;
  ++f.contextsOpen;
  return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  // The context itself is not checked; the count returns to 0 only when releases match successful
  // establishes.
  --FakePcsc::Get().contextsOpen;
  return SCARD_S_SUCCESS;
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR names, LPDWORD len) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  if (f.list != SCARD_S_SUCCESS) return f.list;
  // Adds the NUL that ends a multi-string: the default four bytes for A and B become five.
  std::string multi = f.readers + '\0';
  if (!names) {  // asking for the length
    *len = static_cast<DWORD>(multi.size());
    return SCARD_S_SUCCESS;
  }
  // The length is left as the caller gave it here; only the query with null names reports the size
  // needed.
  if (multi.size() > *len) return SCARD_E_INSUFFICIENT_BUFFER;
  memcpy(names, multi.data(), multi.size());
  *len = f.listLength ? f.listLength : static_cast<DWORD>(multi.size());
  return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR reader, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  // Recorded ahead of the result check, so a test can see which reader was tried even when the
  // connect fails.
  f.lastReader = reader;
  // Like the real call, a failure may scribble over the outputs.
  *card = 0xDEAD;
  *protocol = 0;
  if (f.connect != SCARD_S_SUCCESS) return f.connect;
  *card = ++f.nextHandle;
  *protocol = f.connectProtocol;
  ++f.cardsOpen;
  return SCARD_S_SUCCESS;
}

LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD protocol) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  // Only the caller's protocol is written on success. SCardStatus goes on reporting
  // connectProtocol, so set both fields if a test needs them to agree after a reconnect.
  if (f.reconnect != SCARD_S_SUCCESS) return f.reconnect;
  *protocol = f.reconnectProtocol;
  return SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                 LPDWORD atrLen) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  if (f.status != SCARD_S_SUCCESS) return f.status;
  *state = f.state;
  *protocol = f.connectProtocol;
  // State and protocol are already written by now, even when the ATR does not fit.
  if (f.atr.size() > *atrLen) return SCARD_E_INSUFFICIENT_BUFFER;
  memcpy(atr, f.atr.data(), f.atr.size());
  *atrLen = static_cast<DWORD>(f.atr.size());
  return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST* pci, LPCBYTE cmd, DWORD cmdLen,
                   SCARD_IO_REQUEST*, LPBYTE resp, LPDWORD respLen) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  // The header and command are kept before any failure is returned, so a test can check what was
  // sent in a failed exchange.
  f.lastSendPci = *pci;
  f.lastCommand.assign(cmd, cmd + cmdLen);
  if (f.transmit != SCARD_S_SUCCESS) return f.transmit;
  if (f.response.size() > *respLen) return SCARD_E_INSUFFICIENT_BUFFER;
  memcpy(resp, f.response.data(), f.response.size());
  *respLen = f.reportedLength ? f.reportedLength : static_cast<DWORD>(f.response.size());
  return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  // Noted even if the call then fails. A failing disconnect therefore appears in leftCards while
  // cardsOpen stays up.
  if (disposition == SCARD_LEAVE_CARD) f.leftCards.push_back(card);
  if (f.disconnect != SCARD_S_SUCCESS) return f.disconnect;
  --f.cardsOpen;
  return SCARD_S_SUCCESS;
}

LONG SCardBeginTransaction(SCARDHANDLE) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  if (f.beginTransaction != SCARD_S_SUCCESS) return f.beginTransaction;
  ++f.transactionsOpen;
  return SCARD_S_SUCCESS;
}

LONG SCardEndTransaction(SCARDHANDLE, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  --FakePcsc::Get().transactionsOpen;
  return SCARD_S_SUCCESS;
}

// Every reader in `readerState`; a wait with nothing new naps briefly and
// times out, as a daemon with nothing to say would.
LONG SCardGetStatusChange(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states, DWORD n) {
  // A unique_lock, because the lock has to be given up before the nap at the end.
  std::unique_lock<std::recursive_mutex> lock(g_lock);
  FakePcsc& f = FakePcsc::Get();
  ++f.statusChangeCalls;
  if (f.statusChange != SCARD_S_SUCCESS) return f.statusChange;
  bool changed = false;
  for (DWORD i = 0; i < n; ++i) {
    if (strcmp(states[i].szReader, "\\\\?PnP?\\Notification") == 0) {
      // The high word carries a reader count, taken as all entries but this one: with three
      // entries it is 2.
      states[i].dwEventState = f.waitsAnswerAtOnce
                                   ? ((n - 1) << 16) | SCARD_STATE_CHANGED
                                   : states[i].dwCurrentState & ~SCARD_STATE_CHANGED;
      changed = changed || f.waitsAnswerAtOnce;
      continue;
    }
    // Forgetting the caller's state makes the comparison below see a change for any nonzero
    // readerState.
    if (f.waitsAnswerAtOnce) states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    DWORD now = f.readerState;
    // The high 16 bits take part in the comparison, so going from 1 << 16 to 2 << 16 counts as a
    // change though the card is present both times.
    if ((states[i].dwCurrentState & ~SCARD_STATE_CHANGED) != now) {
      states[i].dwEventState = now | SCARD_STATE_CHANGED;
      changed = true;
    } else {
      states[i].dwEventState = now;
    }
    states[i].cbAtr = static_cast<DWORD>(std::min<size_t>(f.atr.size(), sizeof states[i].rgbAtr));
    memcpy(states[i].rgbAtr, f.atr.data(), states[i].cbAtr);
  }
  if (changed) return SCARD_S_SUCCESS;
  // Held through the sleep, the lock would block the other threads' PC/SC calls.
  lock.unlock();
  // A timeout of 200 naps 20 ms, and so does an infinite one.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(timeout, 20)));
  return SCARD_E_TIMEOUT;
}

// Nothing to wake: a wait ends by itself after its short nap.
LONG SCardCancel(SCARDCONTEXT) { return SCARD_S_SUCCESS; }

const char* pcsc_stringify_error(const LONG) { return "Unknown error"; }

}  // extern "C"
