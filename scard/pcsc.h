// What the resource manager hands out, owned: a context, a card connection
// and a transaction are given back by their destructors. Every SCard* call
// of the program passes through one traced wrapper and comes back as an Rv;
// APDUs and replies are bytes, the status word apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scard/pcsc_api.h"

namespace scard {

using Bytes = std::vector<uint8_t>;

// A PC/SC call's result code.
struct [[nodiscard]] Rv {
  LONG code = SCARD_S_SUCCESS;
  bool ok() const { return code == SCARD_S_SUCCESS; }
  explicit operator bool() const { return ok(); }
  int32_t value() const { return static_cast<int32_t>(code); }
};

// What SCardStatus may report of an ATR (a real one is at most CAtr::kMaxAtr).
constexpr size_t kAtrBufferBytes = 40;
// A short APDU's longest reply with its status word, and the command room.
constexpr size_t kMaxReplyBytes = 1024;
constexpr size_t kMaxCommandBytes = 1024;

// Hex digits of bytes (upper case, no spaces).
std::string Hex(const uint8_t* data, size_t n);
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// A reply: the data and the status word that ended it.
struct Response {
  Bytes data;
  int sw = 0;
  // The length the library reported; data and sw are set only when it was
  // between 1 and the buffer given.
  size_t reported = 0;
};

struct CardStatus {
  DWORD state = 0, protocol = 0;
  Bytes atr;  // at most kAtrBufferBytes
};

// Words for a send that brought no usable reply, "" when it did; `apdu` is
// the command as the words show it.
std::string TransmitProblem(Rv rv, const Response& reply, const std::string& apdu);

class Card;

class Context {
 public:
  Context() = default;
  ~Context() { Release(); }
  Context(Context&& other) noexcept;
  Context& operator=(Context&& other) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // A user-scope context; `trace` writes each call's code and words to stderr.
  static Rv Establish(Context* out, bool trace = false);

  bool valid() const { return valid_; }
  SCARDCONTEXT handle() const { return handle_; }
  bool trace() const { return trace_; }
  void set_trace(bool on) { trace_ = on; }

  // The reader names, however long the list.
  Rv ListReaders(std::vector<std::string>* names) const;
  // Into a caller's fixed buffer: `len` in, what the list needs out.
  Rv ListReaders(char* buffer, DWORD* len) const;
  Rv GetStatusChange(DWORD timeoutMs, SCARD_READERSTATE* states, DWORD count) const;
  // Ends a GetStatusChange waiting on another thread.
  Rv Cancel() const;
  // Shared, T=0 or T=1. The card must not outlive this context.
  Rv Connect(const std::string& reader, Card* out) const;
  void Release();

 private:
  SCARDCONTEXT handle_ = 0;
  bool valid_ = false;
  bool trace_ = false;
};

class Card {
 public:
  Card() = default;
  ~Card() { (void)Disconnect(SCARD_LEAVE_CARD); }
  Card(Card&& other) noexcept;
  Card& operator=(Card&& other) noexcept;
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  bool valid() const { return valid_; }
  SCARDHANDLE handle() const { return handle_; }
  DWORD protocol() const { return protocol_; }
  bool trace() const { return trace_; }
  void set_trace(bool on) { trace_ = on; }

  // Sends one APDU; `maxReply` bounds the reply with its status word.
  Rv Transmit(const uint8_t* apdu, size_t n, Response* out, size_t maxReply = kMaxReplyBytes) const;
  Rv Transmit(const Bytes& apdu, Response* out) const {
    return Transmit(apdu.data(), apdu.size(), out);
  }
  Rv Status(CardStatus* out) const;
  // SCARD_RESET_CARD or SCARD_UNPOWER_CARD; later APDUs use the protocol the
  // card speaks after it.
  Rv Reconnect(DWORD initialization);
  // The handle is spent whatever the call says.
  Rv Disconnect(DWORD disposition);
  Rv BeginTransaction() const;
  Rv EndTransaction() const;

 private:
  friend class Context;
  SCARDHANDLE handle_ = 0;
  DWORD protocol_ = 0;
  bool valid_ = false;
  bool trace_ = false;
};

// Holds a card for this client alone while it lives.
class Transaction {
 public:
  explicit Transaction(const Card& card) : card_(&card), rv_(card.BeginTransaction()) {}
  ~Transaction() { End(); }
  Transaction(Transaction&& other) noexcept : card_(other.card_), rv_(other.rv_) {
    other.card_ = nullptr;
  }
  Transaction& operator=(Transaction&& other) noexcept {
    if (this != &other) {
      End();
      card_ = other.card_;
      rv_ = other.rv_;
      other.card_ = nullptr;
    }
    return *this;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool held() const { return card_ && rv_.ok(); }
  Rv rv() const { return rv_; }
  void End() {
    if (held()) (void)card_->EndTransaction();
    card_ = nullptr;
  }

 private:
  const Card* card_;
  Rv rv_;
};

// The state of one reader now, without waiting.
Rv LookAt(const Context& context, const std::string& reader, SCARD_READERSTATE* out);

}  // namespace scard
