// A text console of our own: a screen buffer of cells (a byte and an
// attribute word each), an input-record queue, a title and mode flags.
// The Qt console window renders one; tests drive a headless one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

struct Coord {
  int16_t X = 0, Y = 0;
  bool operator==(const Coord&) const = default;
};

struct CharInfo {
  char AsciiChar = ' ';
  uint16_t Attributes = 0x07;
};

enum : uint16_t { KEY_EVENT = 1, MOUSE_EVENT = 2, WINDOW_BUFFER_SIZE_EVENT = 4, FOCUS_EVENT = 16 };
enum : uint32_t { MOUSE_MOVED = 1, DOUBLE_CLICK = 2, MOUSE_WHEELED = 4 };
enum : uint32_t { FROM_LEFT_1ST_BUTTON_PRESSED = 1, RIGHTMOST_BUTTON_PRESSED = 2 };
enum : uint32_t {
  ENABLE_PROCESSED_OUTPUT = 1,
  ENABLE_WRAP_AT_EOL_OUTPUT = 2,
  ENABLE_MOUSE_INPUT = 0x10,
};

struct InputRecord {
  uint16_t EventType = 0;
  // KEY_EVENT
  int bKeyDown = 0;
  char AsciiChar = 0;
  // MOUSE_EVENT
  Coord dwMousePosition;
  uint32_t dwButtonState = 0;
  uint32_t dwEventFlags = 0;

  static InputRecord Key(bool down, char c = 0);
  static InputRecord Mouse(int x, int y, uint32_t buttons, uint32_t flags = 0);
};

// A console program's thread (the card session running a batch) writes and
// reads it while the window's thread shows it and feeds it input: every call
// holds the host's lock, and a view reading cells holds it too (Hold).
class ConsoleHost {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kRows = 300;
  static constexpr uint16_t kDefaultAttributes = 0x07;

  ConsoleHost();
  virtual ~ConsoleHost();

  // The process console: Allocate fails while one is open.
  bool Allocate();
  void Free();
  bool IsOpen() const {
    auto hold = Hold();
    return m_open;
  }

  void SetTitle(const std::string& title) {
    auto hold = Hold();
    m_title = title;
  }
  std::string Title() const {
    auto hold = Hold();
    return m_title;
  }
  uint32_t OutputMode() const {
    auto hold = Hold();
    return m_outputMode;
  }
  void SetOutputMode(uint32_t mode) {
    auto hold = Hold();
    m_outputMode = mode;
  }
  uint32_t InputMode() const {
    auto hold = Hold();
    return m_inputMode;
  }
  void SetInputMode(uint32_t mode) {
    auto hold = Hold();
    m_inputMode = mode;
  }
  uint16_t CurrentAttributes() const {
    auto hold = Hold();
    return m_attributes;
  }
  std::unique_lock<std::recursive_mutex> Hold() const {
    return std::unique_lock<std::recursive_mutex>(m_mutex);
  }

  // Output with line feed, carriage return, wrap and scrolling when the
  // matching modes are set. Returns false when the console is closed.
  bool Write(const char* text, size_t n);
  int Width() const { return kWidth; }
  Coord Cursor() const {
    auto hold = Hold();
    return m_cursor;
  }
  const CharInfo& Cell(int x, int y) const { return m_cells[y * kWidth + x]; }
  CharInfo& Cell(int x, int y) { return m_cells[y * kWidth + x]; }
  bool InBuffer(Coord c) const { return c.X >= 0 && c.X < kWidth && c.Y >= 0 && c.Y < kRows; }
  // Reads or writes n attributes from a cell on, within its row.
  int ReadAttributes(Coord at, uint16_t* out, int n) const;
  int WriteAttributes(Coord at, const uint16_t* in, int n);
  // Copies the rectangle into out, row by row (width x height cells).
  bool ReadRect(Coord topLeft, Coord bottomRight, CharInfo* out) const;
  std::string RowText(int y) const;  // the row's characters, trailing blanks cut

  // Input. ReadInput blocks until a record comes; false when none can come.
  void PushInput(const InputRecord& rec);
  virtual bool ReadInput(InputRecord* rec);
  // Any thread: a read waiting now, or the next, ends without a record (the
  // program that owns the console is going away).
  virtual void EndWaits() {}
  // Where copied text goes when no owner window takes it.
  virtual void SetClipboardText(const std::string& text) {
    auto hold = Hold();
    m_clipboard = text;
  }
  std::string Clipboard() const {
    auto hold = Hold();
    return m_clipboard;
  }

 protected:
  virtual void OnOpened() {}
  virtual void OnClosed() {}
  virtual void OnChanged() {}
  std::deque<InputRecord> m_input;
  mutable std::recursive_mutex m_mutex;
  std::condition_variable_any m_inputCame;

 private:
  void NewLine();
  bool m_open = false;
  std::string m_title;
  uint32_t m_outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  uint32_t m_inputMode = 0;
  uint16_t m_attributes = kDefaultAttributes;
  Coord m_cursor;
  std::vector<CharInfo> m_cells;
  std::string m_clipboard;
};

// The console of this process (one at a time, as a process has).
ConsoleHost* ProcessConsole();
ConsoleHost* SetProcessConsole(ConsoleHost* host);

}  // namespace ui
