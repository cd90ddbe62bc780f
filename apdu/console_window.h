// The debug console of one APDU batch: formatted output, a wait for a key,
// and a mouse-marked block copied to the clipboard meanwhile.
#pragma once

#include <cstdint>

#include "ui/console_host.h"
#include "ui/window.h"

class CConsoleWindow {
 public:
  using HANDLE = ui::ConsoleHost*;

  explicit CConsoleWindow(ui::IWindow* pOwner);
  virtual ~CConsoleWindow();
  CConsoleWindow(const CConsoleWindow&) = delete;
  CConsoleWindow& operator=(const CConsoleWindow&) = delete;

  void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  int Write(const char* pszText);
  // 1 after a key press; 0 when no key can come (no console, window closed).
  int WaitForKey();
  void InvertCells(HANDLE hOutput, ui::Coord a, ui::Coord b);
  void CopyCells(const ui::CharInfo* pCells, ui::Coord size);
  int16_t GetBufferWidth(HANDLE hOutput);

  static constexpr const char* kTitle = "Dbg Console - Corvane (Advanced)";

  HANDLE m_hOutput = nullptr;
  int m_bAllocated = 0;
  int m_bHasAttributes = 0;
  uint16_t m_wAttributes = 0;
  ui::IWindow* m_pOwner = nullptr;
};
