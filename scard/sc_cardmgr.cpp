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

LONG CSCardmgr::Trace(const char* call, LONG rv) const {
  if (m_bTraceCalls)
    fprintf(stderr, "%s: 0x%08X %s\n", call, static_cast<uint32_t>(rv),
            ResultText(static_cast<int32_t>(rv)));
  return rv;
}

CSCardmgr::CSCardmgr() {
  snprintf(m_szError, sizeof m_szError, "No error.");
  memset(m_szReaders, 0, sizeof m_szReaders);
}

CSCardmgr::~CSCardmgr() {
  m_arrReaders.RemoveAll();
  DropCard();
  if (m_bHasContext) Traced("SCardReleaseContext", SCardReleaseContext(m_hContext));
}

void CSCardmgr::DropCard() {
  if (m_bHasCard) Traced("SCardDisconnect", SCardDisconnect(m_hCard, SCARD_LEAVE_CARD));
  m_bHasCard = false;
}

int CSCardmgr::ListReaders(bool bBox) {
  SCARDCONTEXT hContext = 0;
  LONG rv = Traced("SCardEstablishContext",
                   SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &hContext));
  m_lResult = static_cast<int32_t>(rv);
  if (rv != SCARD_S_SUCCESS) {
    snprintf(m_szError, sizeof m_szError,
             "Function SCardEstablishContext returned 0x%08X error code.",
             static_cast<uint32_t>(m_lResult));
    return 0;
  }
  // The handle lives inside the context it came from: give both back.
  DropCard();
  if (m_bHasContext) Traced("SCardReleaseContext", SCardReleaseContext(m_hContext));
  m_hContext = hContext;
  m_bHasContext = true;

  DWORD len = sizeof m_szReaders;
  rv = Traced("SCardListReaders", SCardListReaders(m_hContext, nullptr, m_szReaders, &len));
  m_dwReadersLen = static_cast<uint32_t>(len);
  m_lResult = static_cast<int32_t>(rv);
  if (rv != SCARD_S_SUCCESS) {
    snprintf(m_szError, sizeof m_szError, "No reader available. (%x)",
             static_cast<uint32_t>(m_lResult));
    if (bBox) ui::AppMessageBox(m_szError, ui::MB_OK);
    return 0;
  }
  m_arrReaders.RemoveAll();
  uint32_t end = m_dwReadersLen < sizeof m_szReaders ? m_dwReadersLen : sizeof m_szReaders;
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
  m_nReader = nIndex;
  SCARDHANDLE hCard = 0;
  DWORD dwProtocol = 0;
  LONG rv = Traced("SCardConnect",
                   SCardConnect(m_hContext, m_arrReaders[nIndex].szName, SCARD_SHARE_SHARED,
                                SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &hCard, &dwProtocol));
  m_lResult = static_cast<int32_t>(rv);
  if (rv == SCARD_S_SUCCESS) {
    DropCard();
    m_hCard = hCard;
    m_dwProtocol = dwProtocol;
    m_bHasCard = true;
    return 1;
  }
  snprintf(m_szError, sizeof m_szError, "Cannot connect to this reader(Err: 0x%08x",
           static_cast<uint32_t>(m_lResult));
  return 0;
}

int CSCardmgr::Reconnect(char* pszAtrHex) {
  DWORD dwProtocol = 0;
  if (Traced("SCardReconnect",
             SCardReconnect(m_hCard, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                            SCARD_UNPOWER_CARD, &dwProtocol)) != SCARD_S_SUCCESS)
    return 0;
  // Later APDUs must go out with the protocol the card now speaks.
  m_dwProtocol = dwProtocol;
  CardStatus st;
  if (Status(&st) != SCARD_S_SUCCESS) return 0;
  BytesToHex(pszAtrHex, st.atr, st.atrLen);
  return 1;
}

LONG CSCardmgr::Status(CardStatus* out) const {
  char szName[300];
  DWORD nameLen = sizeof szName, atrLen = sizeof out->atr;
  LONG rv = Traced("SCardStatus", SCardStatus(m_hCard, szName, &nameLen, &out->state,
                                              &out->protocol, out->atr, &atrLen));
  // A library that reports more than the buffer holds is not believed past it.
  out->atrLen = static_cast<int>(atrLen <= sizeof out->atr ? atrLen : sizeof out->atr);
  return rv;
}

unsigned long CSCardmgr::GetCardState(int nReader) {
  if (m_arrReaders.GetSize() == 0) return 0;
  // A failed connect must not let the poll report on another reader's card
  // through the handle still held: the Write would go to the wrong tag.
  if (!Connect(nReader)) return 0;
  return ConnectedState();
}

bool CSCardmgr::TakeContext(SCARDCONTEXT* hContext) {
  DropCard();
  if (!m_bHasContext) return false;
  *hContext = m_hContext;
  m_bHasContext = false;
  return true;
}

void CSCardmgr::AdoptContext(SCARDCONTEXT hContext) {
  DropCard();
  if (m_bHasContext && m_hContext != hContext)
    Traced("SCardReleaseContext", SCardReleaseContext(m_hContext));
  m_hContext = hContext;
  m_bHasContext = true;
}

void CSCardmgr::HandOver(CSCardmgr& to) {
  if (!m_bHasCard || !m_bHasContext) return;  // what there is goes with this manager
  std::string reader =
      m_nReader >= 0 && m_nReader < m_arrReaders.GetSize() ? m_arrReaders[m_nReader].szName : "";
  to.Adopt(m_hContext, m_hCard, m_dwProtocol, reader);
  m_bHasCard = m_bHasContext = false;
}

unsigned long CSCardmgr::ConnectedState() {
  if (!m_bHasCard) return 0;
  CardStatus st;
  LONG rv = Status(&st);
  if (rv != SCARD_S_SUCCESS) {
    m_lResult = static_cast<int32_t>(rv);
    return 0;
  }
  unsigned long dwState = scard::EnumeratedState(st.state, st.protocol);
  if (m_bTraceStates) fputs(CardStateName(dwState), stderr);
  return dwState;
}

void CSCardmgr::Adopt(SCARDCONTEXT hContext, SCARDHANDLE hCard, DWORD dwProtocol,
                      const std::string& reader) {
  DropCard();
  if (m_bHasContext && m_hContext != hContext)
    Traced("SCardReleaseContext", SCardReleaseContext(m_hContext));
  m_hContext = hContext;
  m_bHasContext = true;
  m_hCard = hCard;
  m_dwProtocol = dwProtocol;
  m_bHasCard = true;
  m_lResult = 0;
  for (int i = 0; i < m_arrReaders.GetSize(); ++i)
    if (reader == m_arrReaders[i].szName) m_nReader = i;
}

int CSCardmgr::Transmit(const char* pszCommand, char* pszResponse, int* pnStatusWord) {
  size_t len = strlen(pszCommand);
  if (len > kMaxCommandHex) {
    snprintf(m_szError, sizeof m_szError,
             "SCardTransmit.Error: the command has %zu hex digits, more than %d.", len,
             kMaxCommandHex);
    return 0;
  }
  unsigned char command[1024];
  HexToBytes(command, pszCommand, static_cast<int>(len));
  unsigned char receive[1024] = {};
  DWORD receiveLen = sizeof receive;
  SCARD_IO_REQUEST sendPci = {m_dwProtocol, sizeof(SCARD_IO_REQUEST)};
  LONG rv =
      Traced("SCardTransmit", SCardTransmit(m_hCard, &sendPci, command, static_cast<DWORD>(len / 2),
                                            nullptr, receive, &receiveLen));
  m_lTransmitResult = static_cast<int32_t>(rv);
  // With the calls traced, the bytes each way too.
  if (m_bTraceCalls) {
    fprintf(stderr, "  > %s\n", pszCommand);
    if (rv == SCARD_S_SUCCESS && receiveLen <= sizeof receive) {
      char hex[2 * sizeof receive + 1];
      BytesToHex(hex, receive, static_cast<int>(receiveLen));
      fprintf(stderr, "  < %s\n", hex);
    }
  }
  if (rv != SCARD_S_SUCCESS) {
    snprintf(m_szError, sizeof m_szError, "SCardTransmit.Error(0x%08X): %s",
             static_cast<uint32_t>(rv), pszCommand);
    return 0;
  }
  // A library that reports more than the buffer holds is not believed.
  if (receiveLen > sizeof receive) {
    snprintf(m_szError, sizeof m_szError,
             "SCardTransmit reported a response of %lu bytes to %s, more than the %zu its buffer "
             "holds; the response was not used.",
             static_cast<unsigned long>(receiveLen), pszCommand, sizeof receive);
    return 0;
  }
  if (receiveLen == 0) {
    snprintf(m_szError, sizeof m_szError, "The card gave no answer to %s.", pszCommand);
    return 0;
  }
  int n = static_cast<int>(receiveLen);
  BytesToHex(pszResponse, receive, n - 2);
  *pnStatusWord = n >= 2 ? receive[n - 2] * 256 + receive[n - 1] : receive[n - 1];
  return 1;
}

int CSCardmgr::Disconnect() {
  LONG rv = Traced("SCardDisconnect", SCardDisconnect(m_hCard, SCARD_EJECT_CARD));
  m_bHasCard = false;  // the handle is spent either way
  return rv == SCARD_S_SUCCESS ? 1 : 0;
}

int32_t CSCardmgr::BeginTransaction() {
  if (!m_bHasCard) return static_cast<int32_t>(SCARD_E_INVALID_HANDLE);
  return static_cast<int32_t>(Traced("SCardBeginTransaction", SCardBeginTransaction(m_hCard)));
}

int32_t CSCardmgr::EndTransaction() {
  if (!m_bHasCard) return static_cast<int32_t>(SCARD_E_INVALID_HANDLE);
  return static_cast<int32_t>(
      Traced("SCardEndTransaction", SCardEndTransaction(m_hCard, SCARD_LEAVE_CARD)));
}

int32_t CSCardmgr::WarmReset(char* atrHex) {
  if (!m_bHasCard) return static_cast<int32_t>(SCARD_E_INVALID_HANDLE);
  DWORD dwProtocol = 0;
  LONG rv = Traced("SCardReconnect", SCardReconnect(m_hCard, SCARD_SHARE_SHARED,
                                                    SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                                    SCARD_RESET_CARD, &dwProtocol));
  if (rv != SCARD_S_SUCCESS) return static_cast<int32_t>(rv);
  m_dwProtocol = dwProtocol;
  if (!atrHex) return 0;
  CardStatus st;
  rv = Status(&st);
  if (rv != SCARD_S_SUCCESS) return static_cast<int32_t>(rv);
  BytesToHex(atrHex, st.atr, st.atrLen);
  return 0;
}
