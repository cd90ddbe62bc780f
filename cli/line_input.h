// Lines for corvane-cli shell from standard input, the one place that knows
// how each platform reads a terminal: libedit on a POSIX terminal (loaded
// when a shell starts there), the console's own line editing on Windows.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

namespace cli {

// The signal that came (SIGINT: Ctrl-C), 0 when none; set by the shell's
// handler, it ends a wait for input.
extern volatile sig_atomic_t g_signal;

// Waits until standard input has bytes (or its end); false on a signal.
bool WaitInput();
// Up to `size` bytes of standard input: the count, 0 at its end, -1 when
// it cannot be read; a signal that came meanwhile shows in g_signal.
long ReadInput(char* buf, size_t size);

// A terminal's lines, edited as the user types them and kept in a history
// for this session only (APDUs may carry PINs).
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // False at the end of input (Ctrl-D; Ctrl-Z on Windows) or on a signal.
  virtual bool Read(std::string* line) = 0;
};

// The editor for the terminal on standard input, prompting with `prompt`;
// null with `why` when there is none (no libedit).
std::unique_ptr<LineEditor> OpenLineEditor(const std::string& prompt, std::string* why);

}  // namespace cli
