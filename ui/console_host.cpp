/*
 * Keeps a text screen in one flat vector of rows and a queue of input records, both behind one
 * recursive lock. Allocate clears the screen and opens it, Write fills cells and moves the cursor,
 * and Free closes it. The lock is still held while the OnOpened, OnClosed and OnChanged hooks run,
 * so an override may call back into the host on the same thread.
 */
#include "ui/console_host.h"

#include <algorithm>

namespace ui {

InputRecord InputRecord::Key(bool down, char c) {
  InputRecord r;
  r.EventType = KEY_EVENT;
  r.bKeyDown = down ? 1 : 0;
  r.AsciiChar = c;
  return r;
}

InputRecord InputRecord::Mouse(int x, int y, uint32_t buttons, uint32_t flags) {
  InputRecord r;
  r.EventType = MOUSE_EVENT;
  r.dwMousePosition = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
  r.dwButtonState = buttons;
  r.dwEventFlags = flags;
  return r;
}

ConsoleHost::ConsoleHost() : m_cells(kWidth * kRows) {}
ConsoleHost::~ConsoleHost() = default;

bool ConsoleHost::Allocate() {
  auto hold = Hold();
  if (m_open) return false;
  m_open = true;
  m_title.clear();
  m_cursor = {};
  std::fill(m_cells.begin(), m_cells.end(), CharInfo{});
  m_input.clear();
  OnOpened();
  return true;
}

void ConsoleHost::Free() {
  auto hold = Hold();
  if (!m_open) return;
  m_open = false;
  m_input.clear();
  OnClosed();
}

void ConsoleHost::NewLine() {
  m_cursor.X = 0;
  if (m_cursor.Y + 1 < kRows) {
    ++m_cursor.Y;
    return;
  }
  // Scroll: the oldest row leaves the history.
  std::move(m_cells.begin() + kWidth, m_cells.end(), m_cells.begin());
  // On row 299 of 300 the cursor stays put: the rows have moved up by one, and the last one is
  // blanked in the current attributes.
  std::fill(m_cells.end() - kWidth, m_cells.end(), CharInfo{' ', m_attributes});
}

bool ConsoleHost::Write(const char* text, size_t n) {
  auto hold = Hold();
  if (!m_open) return false;
  bool processed = m_outputMode & ENABLE_PROCESSED_OUTPUT;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (processed && c == '\n') {
      NewLine();
      continue;
    }
    if (processed && c == '\r') {
      m_cursor.X = 0;
      continue;
    }
    // The wrap waits for the next stored character: after 80 characters X is 80, so a line feed
    // then moves down one row, not two. Without the wrap flag the surplus is dropped.
    if (m_cursor.X >= kWidth) {
      if (!(m_outputMode & ENABLE_WRAP_AT_EOL_OUTPUT)) continue;
      NewLine();
    }
    Cell(m_cursor.X, m_cursor.Y) = {c, m_attributes};
    ++m_cursor.X;
  }
  OnChanged();
  return true;
}

int ConsoleHost::ReadAttributes(Coord at, uint16_t* out, int n) const {
  auto hold = Hold();
  if (!InBuffer(at)) return 0;
  // From column 78 a request for 5 is cut to 2.
  int count = std::min(n, kWidth - at.X);
  for (int i = 0; i < count; ++i) out[i] = Cell(at.X + i, at.Y).Attributes;
  return count;
}

int ConsoleHost::WriteAttributes(Coord at, const uint16_t* in, int n) {
  auto hold = Hold();
  if (!InBuffer(at)) return 0;
  int count = std::min(n, kWidth - at.X);
  for (int i = 0; i < count; ++i) Cell(at.X + i, at.Y).Attributes = in[i];
  OnChanged();
  return count;
}

bool ConsoleHost::ReadRect(Coord tl, Coord br, CharInfo* out) const {
  auto hold = Hold();
  if (!InBuffer(tl) || !InBuffer(br)) return false;
  for (int y = tl.Y; y <= br.Y; ++y)
    for (int x = tl.X; x <= br.X; ++x) *out++ = Cell(x, y);
  return true;
}

std::string ConsoleHost::RowText(int y) const {
  auto hold = Hold();
  std::string s;
  for (int x = 0; x < kWidth; ++x) s += Cell(x, y).AsciiChar;
  // For a blank row npos + 1 is 0, so the whole string goes.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void ConsoleHost::PushInput(const InputRecord& rec) {
  auto hold = Hold();
  m_input.push_back(rec);
  m_inputCame.notify_all();
}

bool ConsoleHost::ReadInput(InputRecord* rec) {
  auto hold = Hold();
  // An empty queue returns false at once; a host that waits does so before calling this.
  if (m_input.empty()) return false;
  *rec = m_input.front();
  m_input.pop_front();
  return true;
}

namespace {
ConsoleHost g_defaultHost;
ConsoleHost* g_host = &g_defaultHost;
}  // namespace

ConsoleHost* ProcessConsole() { return g_host; }
ConsoleHost* SetProcessConsole(ConsoleHost* host) {
  ConsoleHost* old = g_host;
  // Null brings the default host back, so g_host is never null.
  g_host = host ? host : &g_defaultHost;
  return old;
}

}  // namespace ui
