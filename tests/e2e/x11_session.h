// The real program on a real X server: a private Xvfb with a window
// manager, the corvane binary started on the rig, and input only through the
// X server (xdotool for keys and the mouse, xclip for the clipboard).
#pragma once

#include <sys/types.h>

#include <QPoint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Runs a shell command; its standard output, trailing newline cut.
std::string Sh(const std::string& cmd, int* status = nullptr);
std::string Quote(const std::string& s);
// Polls until done() holds; false after ms.
bool WaitFor(const std::function<bool()>& done, int ms = 10000);

class XServer {
 public:
  // Xvfb on a free display with one screen of that size, then openbox; sets DISPLAY.
  explicit XServer(const std::string& screen = "1280x1024x24");
  ~XServer();
  // The server answers and its window manager still runs.
  bool Ok() const;

 private:
  void AwaitWindowManager();
  int m_display = -1;
  pid_t m_xvfb = -1, m_wm = -1;
};

class App {
 public:
  // Starts build/bin/corvane with that home, arguments and environment
  // ("NAME=value"), and waits for the window whose title begins with `title`.
  explicit App(const std::string& home, const std::vector<std::string>& args = {},
               const std::string& title = "NFC Mirelle Demo",
               const std::vector<std::string>& env = {});
  ~App();
  const std::string& Window() const { return m_window; }  // "" when it never showed
  bool Exited(int* status, int ms);
  std::string SettingsFile() const { return m_home + "/config/Corvane/Corvane.ini"; }

 private:
  pid_t m_pid = -1;
  std::string m_home, m_window;
};

// Window ids by exact title ("" when none is mapped).
std::string FindWindow(const std::string& title, int ms = 10000);
// The same for a title's beginning.
// `pid`: only a window of that process (one program's window among another's
// of the same title).
std::string FindWindowStarting(const std::string& start, int ms = 10000, pid_t pid = 0);
std::string WindowName(const std::string& window);
// Starts a program on the display; StopProgram ends it.
pid_t Start(const std::vector<std::string>& argv);
void StopProgram(pid_t pid);
bool WindowGone(const std::string& title, int ms = 10000);
void Activate(const std::string& window);
void ClickAt(const std::string& window, QPoint p, int button = 1);
void Drag(const std::string& window, QPoint from, QPoint to);
void Keys(const std::string& keys);  // xdotool key syntax, e.g. "ctrl+shift+a"
void TypeAscii(const std::string& text);
void SetClipboard(const std::string& utf8);
std::string Clipboard();
void Screenshot(const std::string& window, const std::string& file);

}  // namespace e2e
