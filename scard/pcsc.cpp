/*
 * Wraps the PC/SC calls in a Context and a Card that each own one handle, with a valid flag that
 * says whether there is anything to give back. Establish fills a Context, Connect uses it to fill
 * a Card, and Transmit splits a reply into data and status word. Result codes pass through Traced,
 * which can print them, and go back to the caller unchanged. Filling or assigning over an object
 * gives back the handle it held before.
 */
#include "scard/pcsc.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "scard/result_text.h"

namespace scard {

namespace {

// The one way to the resource manager: every call's code, and with `trace`
// its words on stderr (the command line's -v).
Rv Traced(bool trace, const char* call, LONG rv) {
  // LONG is wider than 32 bits on some platforms; the casts keep the eight digits that make up the
  // code.
  if (trace)
    fprintf(stderr, "%s: 0x%08X %s\n", call, static_cast<uint32_t>(rv),
            ResultText(static_cast<int32_t>(rv)));
  return Rv{rv};
}

}  // namespace

std::string Hex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high half comes first, so 0x9A becomes "9A".
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

std::string TransmitProblem(Rv rv, const Response& reply, const std::string& apdu) {
  char buf[1024];
  // The failure has to be tested first: Transmit sets `reported` to 0 on failure too, which would
  // otherwise read as a card that gave no answer. An empty result means the reply can be used, and
  // a very long APDU is cut to fit the buffer.
  if (!rv)
    snprintf(buf, sizeof buf, "SCardTransmit.Error(0x%08X): %s", static_cast<uint32_t>(rv.code),
             apdu.c_str());
  else if (reply.reported > kMaxReplyBytes)
    snprintf(buf, sizeof buf,
             "SCardTransmit reported a response of %zu bytes to %s, more than the %zu its buffer "
             "holds; the response was not used.",
             reply.reported, apdu.c_str(), kMaxReplyBytes);
  else if (reply.reported == 0)
    snprintf(buf, sizeof buf, "The card gave no answer to %s.", apdu.c_str());
  else
    return "";
  return buf;
}

Context::Context(Context&& other) noexcept
    : handle_(other.handle_), valid_(other.valid_), trace_(other.trace_) {
  // The moved-from context must lose its valid flag, or both objects would release the same
  // handle.
  other.valid_ = false;
  other.handle_ = 0;
}

Context& Context::operator=(Context&& other) noexcept {
  // Without this test, a self-assignment would release the very handle it is meant to keep.
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, 0);
    valid_ = std::exchange(other.valid_, false);
    trace_ = other.trace_;
  }
  return *this;
}

Rv Context::Establish(Context* out, bool trace) {
  SCARDCONTEXT handle = 0;
  Rv rv = Traced(trace, "SCardEstablishContext",
                 SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle));
  // The old context goes whether or not the new one came, so after a failure `out` holds none. Its
  // release is still traced under the old setting, as trace_ changes afterwards.
  out->Release();
  out->trace_ = trace;
  if (!rv) return rv;
  out->handle_ = handle;
  out->valid_ = true;
  return rv;
}

void Context::Release() {
  // valid_ decides, not the handle's value, so calling this again does nothing.
  if (valid_) (void)Traced(trace_, "SCardReleaseContext", SCardReleaseContext(handle_));
  valid_ = false;
  handle_ = 0;
}

Rv Context::ListReaders(char* buffer, DWORD* len) const {
  return Traced(trace_, "SCardListReaders", SCardListReaders(handle_, nullptr, buffer, len));
}

Rv Context::ListReaders(std::vector<std::string>* names) const {
  names->clear();
  DWORD len = 0;
  // With no buffer the call only reports the length needed. Any failure, here or below, returns
  // its code with `names` empty.
  Rv rv = ListReaders(nullptr, &len);
  std::string buf;
  // A reader that comes between the two calls makes the list longer: ask again.
  for (int tries = 0; rv && tries < 3; ++tries) {
    // len goes in as the room in the buffer and comes back as the length used, so the buffer is
    // sized anew for each try.
    buf.assign(len, '\0');
    rv = ListReaders(buf.data(), &len);
    if (rv.code != SCARD_E_INSUFFICIENT_BUFFER) break;
    rv = ListReaders(nullptr, &len);
  }
  if (!rv) return rv;
  // The list may have shrunk since its length was asked; min keeps a larger len from growing the
  // buffer.
  buf.resize(std::min<size_t>(len, buf.size()));
  // Names are separated by a zero and the list ends with an empty name: "A\0B\0\0" gives A at 0
  // and B at 2, and the zero at 4 stops the loop.
  for (size_t pos = 0; pos < buf.size() && buf[pos] != '\0';) {
    size_t end = buf.find('\0', pos);
    if (end == std::string::npos) end = buf.size();
    names->push_back(buf.substr(pos, end - pos));
    pos = end + 1;
  }
  return rv;
}

Rv Context::GetStatusChange(DWORD timeoutMs, SCARD_READERSTATE* states, DWORD count) const {
  // Polls and waits would drown the trace: only failures other than the
  // wait's own end are told.
  LONG rv = SCardGetStatusChange(handle_, timeoutMs, states, count);
  const bool quiet = rv == SCARD_S_SUCCESS || rv == SCARD_E_TIMEOUT || rv == SCARD_E_CANCELLED;
  return Traced(trace_ && !quiet, "SCardGetStatusChange", rv);
}

Rv Context::Cancel() const { return Traced(trace_, "SCardCancel", SCardCancel(handle_)); }

Rv Context::Connect(const std::string& reader, Card* out) const {
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  // Shared mode lets other programs connect as well, and the service picks T=0 or T=1. The card
  // `out` held before is disconnected only after this call, whatever its result, so a failed
  // connect leaves `out` without a card.
  Rv rv = Traced(trace_, "SCardConnect",
                 SCardConnect(handle_, reader.c_str(), SCARD_SHARE_SHARED,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol));
  (void)out->Disconnect(SCARD_LEAVE_CARD);
  out->trace_ = trace_;
  if (!rv) return rv;
  out->handle_ = handle;
  out->protocol_ = protocol;
  out->valid_ = true;
  return rv;
}

Rv LookAt(const Context& context, const std::string& reader, SCARD_READERSTATE* out) {
  *out = SCARD_READERSTATE{};
  // Only the pointer is stored, so the name in `out` is valid no longer than the caller's `reader`
  // string.
  out->szReader = reader.c_str();
  // UNAWARE claims no known state, so the call reports the current one, and the zero timeout keeps
  // it from waiting.
  out->dwCurrentState = SCARD_STATE_UNAWARE;
  return context.GetStatusChange(0, out, 1);
}

Card::Card(Card&& other) noexcept
    : handle_(other.handle_),
      protocol_(other.protocol_),
      valid_(other.valid_),
      trace_(other.trace_) {
  // As with Context, the moved-from card gives up its handle, so that it cannot disconnect the one
  // now held here.
  other.valid_ = false;
  other.handle_ = 0;
}

Card& Card::operator=(Card&& other) noexcept {
  if (this != &other) {
    (void)Disconnect(SCARD_LEAVE_CARD);
    handle_ = std::exchange(other.handle_, 0);
    protocol_ = other.protocol_;
    valid_ = std::exchange(other.valid_, false);
    trace_ = other.trace_;
  }
  return *this;
}

Rv Card::Transmit(const uint8_t* apdu, size_t n, Response* out, size_t maxReply) const {
  Bytes receive(maxReply);
  DWORD receiveLen = static_cast<DWORD>(receive.size());
  // The header must name the protocol agreed at connect, or at the last successful reconnect.
  SCARD_IO_REQUEST sendPci = {protocol_, sizeof(SCARD_IO_REQUEST)};
  Rv rv = Traced(trace_, "SCardTransmit",
                 SCardTransmit(handle_, &sendPci, apdu, static_cast<DWORD>(n), nullptr,
                               receive.data(), &receiveLen));
  // The old reply is cleared before any check, so after a failure nobody reads the previous answer
  // as this one.
  out->data.clear();
  out->sw = 0;
  // The length is kept as reported, even beyond the buffer, so that TransmitProblem can tell such
  // a reply from an empty one.
  out->reported = rv ? receiveLen : 0;
  // With the calls traced, the bytes each way too.
  if (trace_) {
    fprintf(stderr, "  > %s\n", Hex(apdu, n).c_str());
    // The length is checked here as well, because this print comes before the check below and
    // would read past the buffer.
    if (rv && receiveLen <= receive.size())
      fprintf(stderr, "  < %s\n", Hex(receive.data(), receiveLen).c_str());
  }
  // A library that reports more than the buffer holds is not believed.
  if (!rv || receiveLen == 0 || receiveLen > receive.size()) return rv;
  const size_t len = receiveLen;
  // The last two bytes are the status word: 04 A1 90 00 gives data 04 A1 and sw 0x90 * 256 + 0x00
  // = 0x9000. A reply of exactly two bytes leaves the data empty.
  if (len >= 2) {
    out->data.assign(receive.begin(), receive.begin() + static_cast<std::ptrdiff_t>(len - 2));
    out->sw = receive[len - 2] * 256 + receive[len - 1];
  } else {
    // A single byte cannot hold a status word, so it goes into sw as it is, with no data: 0A gives
    // sw 0x000A.
    out->sw = receive[0];
  }
  return rv;
}

Rv Card::Status(CardStatus* out) const {
  uint8_t atr[kAtrBufferBytes];
  // The reader's name is not asked for: Wine's SCardStatusA, under a UTF-8
  // code page, writes more than the length it is given into a name buffer.
  DWORD nameLen = 0, atrLen = sizeof atr;
  // atrLen goes in as the buffer's size and comes back as the ATR's length. On failure the ATR is
  // emptied, while state and protocol are not reset here, so check the code before using them.
  Rv rv = Traced(trace_, "SCardStatus",
                 SCardStatus(handle_, nullptr, &nameLen, &out->state, &out->protocol, atr, &atrLen));
  // A library that reports more than the buffer holds is not believed past it.
  out->atr.assign(atr, atr + (rv ? std::min<size_t>(atrLen, sizeof atr) : 0));
  return rv;
}

Rv Card::Reconnect(DWORD initialization) {
  DWORD protocol = 0;
  Rv rv = Traced(trace_, "SCardReconnect",
                 SCardReconnect(handle_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                initialization, &protocol));
  // A reconnect keeps the handle but may agree on another protocol, which Transmit needs for its
  // header. After a failure the old value stays.
  if (rv) protocol_ = protocol;
  return rv;
}

Rv Card::Disconnect(DWORD disposition) {
  // An empty card gets a code without a call to the service. Connect and the move assignment count
  // on this when they disconnect whatever was there.
  if (!valid_) return Rv{SCARD_E_INVALID_HANDLE};
  // Cleared before the call and whatever it returns, so a handle is never disconnected twice.
  valid_ = false;
  return Traced(trace_, "SCardDisconnect", SCardDisconnect(handle_, disposition));
}

Rv Card::BeginTransaction() const {
  if (!valid_) return Rv{SCARD_E_INVALID_HANDLE};
  // Until the matching EndTransaction other programs are kept off the card; this call itself can
  // block while one of them holds it.
  return Traced(trace_, "SCardBeginTransaction", SCardBeginTransaction(handle_));
}

Rv Card::EndTransaction() const {
  if (!valid_) return Rv{SCARD_E_INVALID_HANDLE};
  // SCARD_LEAVE_CARD ends the hold without a reset, so the card keeps the state it reached.
  return Traced(trace_, "SCardEndTransaction", SCardEndTransaction(handle_, SCARD_LEAVE_CARD));
}

}  // namespace scard
