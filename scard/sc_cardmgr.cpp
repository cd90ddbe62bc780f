#include "scard/sc_cardmgr.h"

#include <cstdio>
#include <cstring>

#include "base/message_box.h"
#include "scard/result_text.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Writes 2 * nCount digits and the terminator, so the caller's buffer needs one character more
// than the digits; a count of 0 gives an empty string.
int BytesToHex(char* pszOut, const unsigned char* pbyData, int nCount) {
  static const char kDigits[] = "0123456789ABCDEF";
  int i = 0;
  for (; i < nCount; ++i) {
    pszOut[2 * i] = kDigits[pbyData[i] >> 4];
    pszOut[2 * i + 1] = kDigits[pbyData[i] & 0x0F];
  }
  pszOut[2 * i] = '\0';
  return 1;
}

// Writes nLen / 2 bytes, so an odd last digit is ignored. No input is refused: "7G" gives 0x07 and
// "G7" gives 0.
int HexToBytes(unsigned char* pbyOut, const char* pszHex, int nLen) {
  for (int i = 0; i < nLen / 2; ++i) {
    // Like a "%02X" scan: one or two leading hex digits make the value.
    int hi = HexDigit(pszHex[2 * i]);
    int lo = HexDigit(pszHex[2 * i + 1]);
    if (hi < 0)
      pbyOut[i] = 0;
    else if (lo < 0)
      pbyOut[i] = static_cast<unsigned char>(hi);
    else
      pbyOut[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return 1;
}

const char* CardStateName(unsigned long dwState) {
  switch (dwState) {
    case 1:
      return "Card absent.\n";
    case 2:
      return "Card present.\n";
    case 3:
      return "Card swallowed.\n";
    case 4:
      return "Card has power.\n";
    case 5:
      return "Card reset and waiting PTS negotiation.\n";
    case 6:
      return "Card has specific communication protocols set.\n";
    default:
      return "Unknown or unexpected card state.\n";
  }
}

CSCardmgr::CSCardmgr() {
  snprintf(m_szError, sizeof m_szError, "No error.");
  memset(m_szReaders, 0, sizeof m_szReaders);
}

CSCardmgr::~CSCardmgr() {
  m_arrReaders.RemoveAll();
  Mirror();
  DropCard();
}

// Runs before calls, since the trace flags are public and may have changed, and after them, since
// a new or moved connection brings other handles, another protocol and its own trace flag.
void CSCardmgr::Mirror() {
  m_context.set_trace(m_bTraceCalls);
  m_card.set_trace(m_bTraceCalls);
  m_hContext = m_context.handle();
  m_hCard = m_card.handle();
  m_dwProtocol = m_card.protocol();
}

void CSCardmgr::DropCard() {
  (void)m_card.Disconnect(SCARD_LEAVE_CARD);
  Mirror();
}

int CSCardmgr::ListReaders(bool bBox) {
  scard::Context context;
  scard::Rv rv = scard::Context::Establish(&context, m_bTraceCalls);
  m_lResult = rv.value();
  if (!rv) {
    snprintf(m_szError, sizeof m_szError,
             "Function SCardEstablishContext returned 0x%08X error code.",
             static_cast<uint32_t>(m_lResult));
    // The new context is still a local here, so a failure leaves the old context and card in use.
    return 0;
  }
  // The handle lives inside the context it came from: give both back.
  DropCard();
  m_context = std::move(context);
  Mirror();

  DWORD len = sizeof m_szReaders;
  rv = m_context.ListReaders(m_szReaders, &len);
  m_dwReadersLen = static_cast<uint32_t>(len);
  m_lResult = rv.value();
  if (!rv) {
    snprintf(m_szError, sizeof m_szError, "No reader available. (%x)",
             static_cast<uint32_t>(m_lResult));
    if (bBox) ui::AppMessageBox(m_szError, ui::MB_OK);
    return 0;
  }
  // The old names go only once the new list has arrived; a failed listing keeps them.
  m_arrReaders.RemoveAll();
  // The length is what the list needs and may exceed the buffer, so the walk is bounded by both.
  uint32_t end = m_dwReadersLen < sizeof m_szReaders ? m_dwReadersLen : sizeof m_szReaders;
  // Names end in a zero and one more zero ends the list. "A", 0, "B", 0, 0 has length 5: names
  // start at 0 and 2, and position 4 stops the loop before the final zero becomes an empty name.
  for (uint32_t pos = 0; pos + 1 < end;) {
    STU_Reader rec{};
    const char* name = m_szReaders + pos;
    size_t n = strnlen(name, end - pos);
    // A name longer than the record holds is cut; the record stays terminated.
    memcpy(rec.szName, name, n < sizeof rec.szName - 1 ? n : sizeof rec.szName - 1);
    m_arrReaders.Add(rec);
    pos += static_cast<uint32_t>(n) + 1;
  }
  return 1;
}

int CSCardmgr::Connect(int nIndex) {
  if (nIndex < 0 || nIndex >= m_arrReaders.GetSize()) {
    snprintf(m_szError, sizeof m_szError, "Index out of bound.");
    return 0;
  }
  // Set before the attempt, so after a failure it names the reader last tried, while m_card may
  // still hold an earlier one.
  m_nReader = nIndex;
  Mirror();
  scard::Card card;
  scard::Rv rv = m_context.Connect(m_arrReaders[nIndex].szName, &card);
  m_lResult = rv.value();
  if (rv) {
    m_card = std::move(card);
    Mirror();
    return 1;
  }
  snprintf(m_szError, sizeof m_szError, "Cannot connect to this reader(Err: 0x%08x",
           static_cast<uint32_t>(m_lResult));
  return 0;
}

int CSCardmgr::Reconnect(char* pszAtrHex) {
  Mirror();
  scard::Rv rv = m_card.Reconnect(SCARD_UNPOWER_CARD);
  // Later APDUs must go out with the protocol the card now speaks.
  Mirror();
  if (!rv) return 0;
  scard::CardStatus st;
  if (!Status(&st)) return 0;
  // At most 40 ATR bytes make 80 digits and a terminator, exactly kAtrHexSize.
  BytesToHex(pszAtrHex, st.atr.data(), static_cast<int>(st.atr.size()));
  return 1;
}

scard::Rv CSCardmgr::Status(scard::CardStatus* out) {
  Mirror();
  return m_card.Status(out);
}

unsigned long CSCardmgr::GetCardState(int nReader) {
  // Leaving before Connect keeps an empty list from overwriting m_szError with the index message.
  if (m_arrReaders.GetSize() == 0) return 0;
  // A failed connect must not let the poll report on another reader's card
  // through the handle still held: the Write would go to the wrong tag.
  if (!Connect(nReader)) return 0;
  return ConnectedState();
}

scard::Context CSCardmgr::TakeContext() {
  DropCard();
  scard::Context out = std::move(m_context);
  Mirror();
  return out;
}

void CSCardmgr::AdoptContext(scard::Context context) {
  DropCard();
  m_context = std::move(context);
  Mirror();
}

// `other` must be a different manager, because the list here is emptied before the other is read.
void CSCardmgr::CopyReadersFrom(const CSCardmgr& other) {
  m_bTraceCalls = other.m_bTraceCalls;
  m_bTraceStates = other.m_bTraceStates;
  m_arrReaders.RemoveAll();
  for (int i = 0; i < other.m_arrReaders.GetSize(); ++i) m_arrReaders.Add(other.m_arrReaders[i]);
  Mirror();
}

void CSCardmgr::HandOver(CSCardmgr& to) {
  if (!m_card.valid() || !m_context.valid()) return;  // what there is goes with this manager
  // Passed as a name, not an index, since the receiver's list may have another order; Adopt looks
  // it up there.
  std::string reader =
      m_nReader >= 0 && m_nReader < m_arrReaders.GetSize() ? m_arrReaders[m_nReader].szName : "";
  to.Adopt(std::move(m_context), std::move(m_card), reader);
  Mirror();
}

unsigned long CSCardmgr::ConnectedState() {
  if (!m_card.valid()) return 0;
  scard::CardStatus st;
  scard::Rv rv = Status(&st);
  if (!rv) {
    // Set only on failure: a good poll leaves the earlier code standing.
    m_lResult = rv.value();
    return 0;
  }
  unsigned long dwState = scard::EnumeratedState(st.state, st.protocol);
  if (m_bTraceStates) fputs(CardStateName(dwState), stderr);
  return dwState;
}

void CSCardmgr::Adopt(scard::Context context, scard::Card card, const std::string& reader) {
  DropCard();
  m_context = std::move(context);
  m_card = std::move(card);
  Mirror();
  // A reader missing from the list leaves m_nReader unchanged.
  m_lResult = 0;
  for (int i = 0; i < m_arrReaders.GetSize(); ++i)
    if (reader == m_arrReaders[i].szName) m_nReader = i;
}

int CSCardmgr::Transmit(const char* pszCommand, char* pszResponse, int* pnStatusWord) {
  m_bTransmitted = false;
  size_t len = strlen(pszCommand);
  if (len > kMaxCommandHex) {
    snprintf(m_szError, sizeof m_szError,
             "SCardTransmit.Error: the command has %zu hex digits, more than %d.", len,
             kMaxCommandHex);
    return 0;
  }
  unsigned char command[scard::kMaxCommandBytes];
  HexToBytes(command, pszCommand, static_cast<int>(len));
  Mirror();
  scard::Response reply;
  scard::Rv rv = m_card.Transmit(command, len / 2, &reply);
  m_lTransmitResult = rv.value();
  m_bTransmitted = rv.ok();
  const std::string problem = scard::TransmitProblem(rv, reply, pszCommand);
  if (!problem.empty()) {
    snprintf(m_szError, sizeof m_szError, "%s", problem.c_str());
    return 0;
  }
  BytesToHex(pszResponse, reply.data.data(), static_cast<int>(reply.data.size()));
  *pnStatusWord = reply.sw;
  return 1;
}

int CSCardmgr::Disconnect() {
  Mirror();
  // The handle is spent either way.
  scard::Rv rv = m_card.Disconnect(SCARD_EJECT_CARD);
  Mirror();
  return rv ? 1 : 0;
}

// Unlike the calls that return 1 for success, 0 is success here. A failed status read after a good
// reset also returns its code, though the card has been reset by then.
int32_t CSCardmgr::WarmReset(char* atrHex) {
  if (!m_card.valid()) return static_cast<int32_t>(SCARD_E_INVALID_HANDLE);
  Mirror();
  scard::Rv rv = m_card.Reconnect(SCARD_RESET_CARD);
  Mirror();
  if (!rv) return rv.value();
  if (!atrHex) return 0;
  scard::CardStatus st;
  rv = Status(&st);
  if (!rv) return rv.value();
  BytesToHex(atrHex, st.atr.data(), static_cast<int>(st.atr.size()));
  return 0;
}
