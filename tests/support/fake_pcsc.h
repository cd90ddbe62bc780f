// A PC/SC library replaced at link time, for what a real daemon cannot be
// made to give: odd result codes, odd listings, failures of single calls.
#pragma once

#include <winscard.h>

#include <string>
#include <vector>

struct FakePcsc {
  LONG establish = SCARD_S_SUCCESS;
  LONG list = SCARD_S_SUCCESS;
  std::string readers = std::string("A\0B\0", 4);  // the multi-string without its final NUL
  DWORD listLength = 0;                            // 0: the multi-string's own length
  LONG connect = SCARD_S_SUCCESS;
  DWORD connectProtocol = SCARD_PROTOCOL_T1;
  LONG reconnect = SCARD_S_SUCCESS;
  DWORD reconnectProtocol = SCARD_PROTOCOL_T1;
  LONG status = SCARD_S_SUCCESS;
  DWORD state = SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC;
  std::vector<unsigned char> atr = {0x3B, 0x00};
  LONG transmit = SCARD_S_SUCCESS;
  std::vector<unsigned char> response = {0x90, 0x00};
  DWORD reportedLength = 0;  // not 0: the length SCardTransmit claims, whatever it copied
  LONG disconnect = SCARD_S_SUCCESS;
  LONG beginTransaction = SCARD_S_SUCCESS;
  LONG statusChange = SCARD_S_SUCCESS;
  DWORD readerState = SCARD_STATE_PRESENT | (1u << 16);  // every reader's, as a wait sees it
  // Every wait answers at once, as if it had been given no current states
  // (Wine's winscard under a 64-bit pcsc-lite).
  bool waitsAnswerAtOnce = false;

  // What the card manager did.
  int contextsOpen = 0, cardsOpen = 0, establishCalls = 0, transactionsOpen = 0;
  int statusChangeCalls = 0;
  std::vector<SCARDHANDLE> leftCards;  // disconnected with SCARD_LEAVE_CARD
  std::vector<unsigned char> lastCommand;
  SCARD_IO_REQUEST lastSendPci{};
  std::string lastReader;
  SCARDHANDLE nextHandle = 100;

  static FakePcsc& Get();
  static void Reset();
};
