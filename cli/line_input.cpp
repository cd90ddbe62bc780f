#include "cli/line_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/platform_win.h"
#else
#include <histedit.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>

#include "base/platform_library.h"
#endif

#include "cli/console.h"

namespace cli {

volatile sig_atomic_t g_signal = 0;

namespace {

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

#ifdef _WIN32

bool WaitInput() {
  // A read blocks until its bytes come; Ctrl-C cancels it (CatchSignals).
  return !g_signal;
}

long ReadInput(char* buf, size_t size) {
  DWORD n = 0;
  if (g_signal) return -1;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, static_cast<DWORD>(size), &n, nullptr)) {
    // A closed pipe is the end of its input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(n);
}

namespace {

// The console's own line input: editing, the arrow keys' history and F7
// are the console's, in UTF-16, Ctrl-C clears the line.
class ConsoleEditor : public LineEditor {
 public:
  explicit ConsoleEditor(const std::string& prompt) : prompt_(platform::Widen(prompt)) {}

  bool Read(std::string* line) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(console::OutputIsTerminal() ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD written = 0;
    fflush(stdout);
    WriteConsoleW(out, prompt_.data(), static_cast<DWORD>(prompt_.size()), &written, nullptr);
    std::wstring text;
    for (;;) {
      wchar_t chunk[1024];
      DWORD n = 0;
      if (!ReadConsoleW(in, chunk, 1024, &n, nullptr) || g_signal) return false;
      if (n == 0) return false;
      text.append(chunk, n);
      if (text.back() == L'\n') break;
    }
    // Ctrl-Z at the start of a line is the console's end of input.
    if (!text.empty() && text[0] == 0x1A) return false;
    *line = TrimEnd(platform::Narrow(text));
    return true;
  }

 private:
  std::wstring prompt_;
};

}  // namespace

std::unique_ptr<LineEditor> OpenLineEditor(const std::string& prompt, std::string*) {
  return std::make_unique<ConsoleEditor>(prompt);
}

#else

// Waits until standard input has bytes (or its end); false on a signal. The
// signals are let in only inside ppoll, so one that comes just before the
// wait still ends it.
bool WaitInput() {
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  bool ready = false;
  while (!g_signal) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &old) > 0) {
      ready = true;
      break;
    }
    if (errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ready;
}

long ReadInput(char* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buf, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR || g_signal) return -1;
  }
}

namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// libedit, loaded when a shell starts on a terminal: every other command
// (a shell script may run one per badge) starts without its libraries.
struct LibEdit {
  decltype(&::el_init) el_init = nullptr;
  decltype(&::el_set) el_set = nullptr;
  decltype(&::el_source) el_source = nullptr;
  decltype(&::el_gets) el_gets = nullptr;
  decltype(&::el_end) el_end = nullptr;
  decltype(&::history_init) history_init = nullptr;
  decltype(&::history) history = nullptr;
  decltype(&::history_end) history_end = nullptr;
};

// Null with `why` when it cannot be had.
const LibEdit* LoadLibEdit(std::string* why) {
  static LibEdit lib;
  static std::string error;
  static const bool loaded = []() -> bool {
    void* h = platform::OpenLibrary("libedit.so.2", &error);
    if (!h) return false;
    auto get = [&](const char* name, auto* fn) {
      if (!platform::Find(h, name, fn) && error.empty())
        error = std::string("libedit.so.2 has no ") + name;
      return *fn != nullptr;
    };
    return get("el_init", &lib.el_init) & get("el_set", &lib.el_set) &
           get("el_source", &lib.el_source) & get("el_gets", &lib.el_gets) &
           get("el_end", &lib.el_end) & get("history_init", &lib.history_init) &
           get("history", &lib.history) & get("history_end", &lib.history_end);
  }();
  *why = error;
  return loaded ? &lib : nullptr;
}

// Reads lines from a terminal with libedit: editing, history, Ctrl-C clears
// the line. Its own output goes where the user sees it.
class Editor : public LineEditor {
 public:
  Editor(const LibEdit& lib, const std::string& prompt) : m_lib(lib) {
    s_prompt = prompt;
    m_history = m_lib.history_init();
    m_lib.history(m_history, &m_event, H_SETSIZE, 500);
    m_lib.history(m_history, &m_event, H_SETUNIQUE, 1);
    FILE* out = console::OutputIsTerminal() ? stdout : stderr;
    m_el = m_lib.el_init("corvane-cli", stdin, out, stderr);
    m_lib.el_set(m_el, EL_EDITOR, "emacs");
    m_lib.el_set(m_el, EL_PROMPT, &Editor::Prompt);
    m_lib.el_set(m_el, EL_HIST, m_lib.history, m_history);
    m_lib.el_set(m_el, EL_GETCFN, &Editor::GetChar);
    // Signals stay ours: libedit would send them on to the whole process group.
    m_lib.el_set(m_el, EL_SIGNAL, 0);
    // At the prompt Ctrl-C is a key that clears the line; a SIGINT from
    // elsewhere still ends the shell.
    m_lib.el_set(m_el, EL_SETTY, "-d", "-isig", nullptr);
    m_lib.el_set(m_el, EL_BIND, "^C", "em-kill-line", nullptr);
    m_lib.el_source(m_el, nullptr);  // the user's ~/.editrc
  }
  ~Editor() override {
    m_lib.el_end(m_el);
    m_lib.history_end(m_history);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool Read(std::string* line) override {
    // libedit leaves canonical mode only at the first key, after the prompt
    // is out: keys typed at once would meet a cooked line (Ctrl-C a
    // signal). The terminal leaves it before the prompt instead.
    termios cooked{}, raw{};
    const bool tty = tcgetattr(STDIN_FILENO, &cooked) == 0;
    if (tty) {
      raw = cooked;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    }
    int count = 0;
    const char* l = m_lib.el_gets(m_el, &count);
    if (tty) tcsetattr(STDIN_FILENO, TCSADRAIN, &cooked);
    if (!l || count <= 0) return false;
    *line = TrimEnd(l);
    if (!Blank(*line)) m_lib.history(m_history, &m_event, H_ENTER, line->c_str());
    return true;
  }

 private:
  static char* Prompt(EditLine*) { return s_prompt.data(); }
  // One character from the terminal, UTF-8 decoded; 0 at the end of input
  // or on a signal, which ends el_gets.
  static int GetChar(EditLine*, wchar_t* out) {
    mbstate_t state{};
    for (;;) {
      if (!WaitInput()) return 0;
      char c;
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      const size_t k = mbrtowc(out, &c, 1, &state);
      if (k == static_cast<size_t>(-2)) continue;  // more bytes of the character follow
      if (k == static_cast<size_t>(-1)) {
        *out = static_cast<unsigned char>(c);  // not UTF-8: the byte as it is
        return 1;
      }
      return 1;
    }
  }
  static inline std::string s_prompt;
  const LibEdit& m_lib;
  EditLine* m_el = nullptr;
  History* m_history = nullptr;
  HistEvent m_event{};
};

}  // namespace

std::unique_ptr<LineEditor> OpenLineEditor(const std::string& prompt, std::string* why) {
  const LibEdit* lib = LoadLibEdit(why);
  if (!lib) return nullptr;
  setlocale(LC_CTYPE, "");  // libedit edits UTF-8 text as characters
  return std::make_unique<Editor>(*lib, prompt);
}

#endif

}  // namespace cli
