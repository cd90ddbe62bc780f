/*
 * Gives a batch a console to write to and to wait on. The constructor allocates the process
 * console or joins one already open, and output and input then both go through m_hOutput; when
 * that is null, writes are dropped and a wait returns 0 at once. While WaitForKey reads input it
 * also tracks a mouse drag, which InvertCells highlights and CopyCells turns into clipboard text.
 */
#include "apdu/console_window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using ui::Coord;

namespace {

// A block of cells whose corners both belong to it, hence the + 1: columns 3 to 7 are 5 cells
// wide.
struct Ordered {
  int16_t left, top, right, bottom;
  int16_t Width() const { return static_cast<int16_t>(right - left + 1); }
  int16_t Height() const { return static_cast<int16_t>(bottom - top + 1); }
};

// A drag may run up or to the left, so each axis is sorted on its own: (7,2) and (3,5) give left
// 3, top 2, right 7, bottom 5.
Ordered Order(Coord a, Coord b) {
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

}  // namespace

CConsoleWindow::CConsoleWindow(ui::IWindow* pOwner) {
  ui::ConsoleHost* host = ui::ProcessConsole();
  if (host->Allocate()) {
    m_hOutput = host;
    host->SetTitle(kTitle);
    host->SetOutputMode(ui::ENABLE_PROCESSED_OUTPUT | ui::ENABLE_WRAP_AT_EOL_OUTPUT);
    m_bAllocated = 1;
  } else {
    // A console that was already open is used as it is: its title and mode stay, and the
    // destructor does not free it.
    m_hOutput = host->IsOpen() ? host : nullptr;
  }
  if (m_hOutput) {
    m_bHasAttributes = 1;
    m_wAttributes = m_hOutput->CurrentAttributes();
  }
  m_pOwner = pOwner;
}

CConsoleWindow::~CConsoleWindow() {
  if (m_bAllocated) ui::ProcessConsole()->Free();
}

void CConsoleWindow::Printf(const char* pszFormat, ...) {
  // A longer text is cut to the buffer, never written past it.
  char buffer[4096] = {};
  va_list args;
  va_start(args, pszFormat);
  vsnprintf(buffer, sizeof buffer, pszFormat, args);
  va_end(args);
  Write(buffer);
}

int CConsoleWindow::Write(const char* pszText) {
  if (!m_hOutput) return 0;
  return m_hOutput->Write(pszText, std::char_traits<char>::length(pszText)) ? 1 : 0;
}

int CConsoleWindow::WaitForKey() {
  ui::ConsoleHost* input = m_hOutput;
  if (!input) return 0;  // no console to read from: nothing to wait for
  Coord anchor, last;
  bool marking = false;
  // The mode is put back after the loop, whichever way the wait ends.
  uint32_t saved = input->InputMode();
  input->SetInputMode(saved | ui::ENABLE_MOUSE_INPUT);
  ui::InputRecord rec;
  bool key = false;
  // A host that can deliver no more input (its window was closed) ends the
  // wait rather than hang it.
  while (input->ReadInput(&rec)) {
    if (rec.EventType == ui::KEY_EVENT) {
      // Only a press counts, so the late release of a key that ended an earlier wait cannot end
      // this one.
      if (rec.bKeyDown) {
        key = true;
        break;
      }
      continue;
    }
    if (rec.EventType != ui::MOUSE_EVENT) continue;
    Coord at = rec.dwMousePosition;
    if (rec.dwEventFlags == ui::MOUSE_MOVED) {
      if (marking && !(at == last)) {
        // Inverting the old block again removes its highlight before the new one is drawn, so the
        // order matters.
        InvertCells(m_hOutput, anchor, last);
        InvertCells(m_hOutput, anchor, at);
        last = at;
      }
    } else if (rec.dwButtonState == ui::FROM_LEFT_1ST_BUTTON_PRESSED) {
      anchor = last = at;
      InvertCells(m_hOutput, at, at);
      marking = true;
    } else if (marking) {
      // Any mouse event that is neither a move nor a left press alone ends the mark, typically the
      // button's release.
      marking = false;
      InvertCells(m_hOutput, anchor, at);
      Ordered r = Order(anchor, at);
      std::vector<ui::CharInfo> cells(static_cast<size_t>(r.Width()) * r.Height());
      if (m_hOutput->ReadRect({r.left, r.top}, {r.right, r.bottom}, cells.data()))
        CopyCells(cells.data(), {r.Width(), r.Height()});
    }
  }
  input->SetInputMode(saved);
  return key ? 1 : 0;
}

void CConsoleWindow::InvertCells(HANDLE hOutput, Coord a, Coord b) {
  if (!hOutput) return;
  Ordered r = Order(a, b);
  std::vector<uint16_t> row(static_cast<size_t>(GetBufferWidth(hOutput)));
  for (int16_t y = r.top; y <= r.bottom; ++y) {
    int n = std::min<int>(r.Width(), static_cast<int>(row.size()));
    int got = hOutput->ReadAttributes({r.left, y}, row.data(), n);
    // Flips the low eight bits and clears the rest: 0x0007 becomes 0x00F8, and a second pass gives
    // 0x0007 back. Only the cells actually read are changed and written.
    for (int i = 0; i < got; ++i) row[i] = static_cast<uint16_t>(~row[i] & 0x00FF);
    hOutput->WriteAttributes({r.left, y}, row.data(), got);
  }
}

void CConsoleWindow::CopyCells(const ui::CharInfo* pCells, Coord size) {
  int w = size.X, h = size.Y;
  // A plain click on a blank cell leaves the clipboard as it was.
  if (w == 1 && h == 1 && pCells[0].AsciiChar == ' ') return;
  std::string text;
  text.reserve(static_cast<size_t>(w + 2) * h + 1);
  for (int i = 0; i < w * h; ++i) {
    text += pCells[i].AsciiChar;
    // At the end of each row its trailing blanks go and a line end is added: with w = 4, "ab  cd
    // " becomes "ab\r\ncd\r\n".
    if ((i + 1) % w == 0) {
      size_t rowStart = text.rfind('\n');
      rowStart = rowStart == std::string::npos ? 0 : rowStart + 1;
      while (text.size() > rowStart && text.back() == ' ') text.pop_back();
      text += "\r\n";
    }
  }
  if (m_pOwner)
    m_pOwner->SetClipboardText(text);
  else
    ui::ProcessConsole()->SetClipboardText(text);
}

int16_t CConsoleWindow::GetBufferWidth(HANDLE hOutput) {
  return hOutput ? static_cast<int16_t>(hOutput->Width()) : 0;
}
