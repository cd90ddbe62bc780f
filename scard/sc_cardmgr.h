// The dialog's hex front to the PC/SC layer: a context, the reader list, one
// card connection, and the text of the last failure. Its public fields are
// the dialog's to read; other code goes through context() and card().
#pragma once

#include <cstdint>
#include <string>

#include "base/collections.h"
#include "scard/pcsc.h"

struct STU_Reader {
  char szName[260];
};

// Sizes callers need for the texts the card manager writes.
constexpr int kMaxAtrBytes = static_cast<int>(scard::kAtrBufferBytes);  // SCardStatus's room
constexpr int kAtrHexSize = 2 * kMaxAtrBytes + 1;                       // Reconnect's output
constexpr int kMaxCommandHex = 2048;                  // fills the 1024-byte command buffer
constexpr int kResponseHexSize = 2 * (1024 - 2) + 1;  // Transmit's output
constexpr int kErrorSize = 1024;

int BytesToHex(char* pszOut, const unsigned char* pbyData, int nCount);
int HexToBytes(unsigned char* pbyOut, const char* pszHex, int nLen);

// Name of an enumerated card state (1 absent .. 6 specific), ending in '\n'.
const char* CardStateName(unsigned long dwState);

class CSCardmgr;
// Powers the connected card down and up; `status` gets "ATR (T=n).".
// Returns 0, with nothing written, when the card can't be reset.
int ResetCard(CSCardmgr& cardmgr, std::string* status);

class CSCardmgr {
 public:
  CSCardmgr();
  virtual ~CSCardmgr();
  CSCardmgr(const CSCardmgr&) = delete;
  CSCardmgr& operator=(const CSCardmgr&) = delete;

  // `bBox`: a failed listing also shows the "No reader available." box, as
  // Refresh has it; the dialog's own updates say it on the status line.
  int ListReaders(bool bBox = true);
  int Connect(int nIndex);
  int Reconnect(char* pszAtrHex);  // pszAtrHex holds kAtrHexSize characters
  // Polls the state of the reader with the given index (connecting to it);
  // returns the enumerated state, 0 when it can't be read.
  unsigned long GetCardState(int nReader = 0);
  // The enumerated state of the card now held; 0 when it can't be read.
  unsigned long ConnectedState();
  // Takes a context and card connected elsewhere (the wait for a card),
  // giving back what it held.
  void Adopt(scard::Context context, scard::Card card, const std::string& reader);
  // Gives up the context (and drops the card): the caller owns it now; an
  // invalid one when there is none.
  scard::Context TakeContext();
  // Takes a context without a card, giving back the one it held.
  void AdoptContext(scard::Context context);
  // Takes `other`'s reader list and trace flags, not its context or card:
  // for a connection of its own that may later be handed over to `other`.
  void CopyReadersFrom(const CSCardmgr& other);
  // Gives this manager's context and card to `to`, keeping neither.
  void HandOver(CSCardmgr& to);
  bool HasCard() const { return m_card.valid(); }
  bool HasContext() const { return m_context.valid(); }
  const scard::Context& context() const { return m_context; }
  const scard::Card& card() const { return m_card; }
  // pszResponse holds kResponseHexSize characters.
  int Transmit(const char* pszCommand, char* pszResponse, int* pnStatusWord);
  int Disconnect();
  // Resets the connected card and keeps the connection (a halted tag wakes);
  // returns the PC/SC code. `atrHex` (kAtrHexSize) gets the ATR after it.
  int32_t WarmReset(char* atrHex = nullptr);

  // The dialog's fields, kept in step with the layer below.
  CArray<STU_Reader, STU_Reader> m_arrReaders;
  char m_szError[kErrorSize];
  int32_t m_lResult = 0;
  int32_t m_lTransmitResult = 0;
  // The last Transmit reached the card, whether or not an answer came back.
  bool m_bTransmitted = false;
  bool m_bTraceStates = true;  // each poll's state name to stderr, as the dialog has it
  bool m_bTraceCalls = false;  // each PC/SC call's code and words to stderr
  int32_t m_nReader = 0;
  char m_szReaders[1024];
  uint32_t m_dwReadersLen = 1024;
  DWORD m_dwProtocol = 0;
  SCARDCONTEXT m_hContext = 0;
  SCARDHANDLE m_hCard = 0;

 private:
  // The connected card's state, protocol and ATR: the one SCardStatus call.
  scard::Rv Status(scard::CardStatus* out);
  // The fields above after a change below, and the trace flag passed down.
  void Mirror();
  void DropCard();
  // The context is declared first so the card goes before it.
  scard::Context m_context;
  scard::Card m_card;
};
