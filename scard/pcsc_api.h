// The PC/SC interface as each platform names it, in one place: pcsc-lite's
// <winscard.h> on Linux, WinSCard on Windows. Code above it uses the one set
// of names (SCardListReaders, SCARD_READERSTATE, DWORD, SCARD_PCI_T1).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winscard.h>
// Reader names are bytes in the process's code page, as on Linux: the ANSI
// calls, whatever UNICODE says.
#undef SCardListReaders
#define SCardListReaders SCardListReadersA
#undef SCardConnect
#define SCardConnect SCardConnectA
#undef SCardStatus
#define SCardStatus SCardStatusA
#undef SCardGetStatusChange
#define SCardGetStatusChange SCardGetStatusChangeA
#define SCARD_READERSTATE SCARD_READERSTATEA
// winuser.h's macros would replace names of our own (ui::IDOK, ui::MB_OK).
#include "base/win32_names.h"
#else
#include <winscard.h>
#endif

namespace scard {

// SCardStatus's card state as the enumerated states 1 (absent) to 6
// (specific), 0 when it says none: pcsc-lite reports bits, Windows the
// enumerated state.
unsigned long EnumeratedState(DWORD state, DWORD protocol);

// The platform's own words for a PC/SC code (pcsc-lite's, or the system's
// message table); "" when it has none.
const char* SystemResultWords(LONG code);

}  // namespace scard
