#include "tests/e2e/x11_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace e2e {
namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  if (!getenv("CORVANE_E2E_VERBOSE")) {
    dup2(null, 1);
    dup2(null, 2);
  }
  for (int fd = 3; fd < 256; ++fd) close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

namespace {
// A command's whole standard output, byte for byte.
std::string Output(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
}  // namespace

std::string Sh(const std::string& cmd, int* status) {
  std::string out = Output(cmd, status);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

XServer::XServer(const std::string& screen) {
  // Parallel tests each start one: try displays from a number of our own
  // until a server answers on it (a lost race ends its Xvfb at once).
  for (int n = 100 + getpid() % 800, tries = 0; tries < 20; ++n, ++tries) {
    const std::string display = ":" + std::to_string(n);
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
    // -noreset: without it the server starts afresh whenever its last client
    // leaves (a program between two runs, with the window manager gone),
    // and a program connecting meanwhile never gets its window.
    m_xvfb = Spawn({"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    bool exited = false;
    bool up = WaitFor(
        [&] {
          exited = waitpid(m_xvfb, nullptr, WNOHANG) == m_xvfb;  // it gave up
          return exited ||
                 Sh("DISPLAY=" + display + " xprop -root >/dev/null 2>&1 && echo up") == "up";
        },
        5000);
    if (up && !exited) {
      m_display = n;
      break;
    }
    if (exited)
      m_xvfb = -1;
    else
      Stop(m_xvfb);
  }
  if (m_display < 0) return;
  setenv("DISPLAY", (":" + std::to_string(m_display)).c_str(), 1);
  // The window manager owns the screen once it has set its check window. One
  // that gave up under load is started again: without it no window can be
  // made active.
  for (int tries = 0; tries < 3; ++tries) {
    m_wm = Spawn({"openbox"});
    bool exited = false;
    const bool up = WaitFor(
        [&] {
          exited = waitpid(m_wm, nullptr, WNOHANG) == m_wm;
          return exited || Sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window "
                              "&& echo y") == "y";
        },
        5000);
    if (up && !exited) break;
    if (exited) m_wm = -1;
    fprintf(stderr, "e2e: the window manager %s; starting it again\n",
            exited ? "exited" : "did not come up");
    if (!exited) Stop(m_wm);
  }
  AwaitWindowManager();
}

// Openbox reads the events that arrive while it starts and may then wait on
// its socket with a map request already read: a program's window stays
// unmapped until some other event reaches openbox, 20-40 s later under load.
// A window of our own is mapped and the root window touched until openbox has
// taken it over; from then on it answers at once.
void XServer::AwaitWindowManager() {
  if (m_wm <= 0) return;
  const char kProbe[] = "corvane-e2e-wm-probe";
  pid_t probe = Spawn({"xmessage", "-name", kProbe, "-title", kProbe, "ready"});
  const bool managed = WaitFor(
      [&] {
        Sh("xprop -root -f _CORVANE_E2E_POKE 8s -set _CORVANE_E2E_POKE 1 2>/dev/null");
        return !Sh("xdotool search --onlyvisible --name '^" + std::string(kProbe) +
                   "$' 2>/dev/null")
                    .empty();
      },
      10000);
  if (!managed) fprintf(stderr, "e2e: the window manager took no window over in 10 s\n");
  Stop(probe);
  WindowGone(kProbe, 5000);
}

bool XServer::Ok() const {
  return m_display >= 0 && m_wm > 0 && waitpid(m_wm, nullptr, WNOHANG) == 0;
}

XServer::~XServer() {
  Stop(m_wm);
  Stop(m_xvfb);
}

App::App(const std::string& home, const std::vector<std::string>& args, const std::string& title,
         const std::vector<std::string>& env)
    : m_home(home) {
  Sh("mkdir -p " + Quote(home + "/config") + " " + Quote(home + "/runtime") + " && chmod 700 " +
     Quote(home + "/runtime"));
  std::vector<std::string> argv = {CORVANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> vars = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                   "XDG_RUNTIME_DIR=" + home + "/runtime", "QT_QPA_PLATFORM=xcb"};
  vars.insert(vars.end(), env.begin(), env.end());
  m_pid = Spawn(argv, vars);
  m_window = FindWindowStarting(title, 10000, m_pid);
  if (!m_window.empty()) Activate(m_window);
}

App::~App() { Stop(m_pid); }

bool App::Exited(int* status, int ms) {
  int st = 0;
  bool done = WaitFor([&] { return waitpid(m_pid, &st, WNOHANG) == m_pid; }, ms);
  if (done) {
    m_pid = -1;
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return done;
}

namespace {
// xdotool matches names as regular expressions: an exact title, escaped.
std::string TitlePattern(const std::string& title) {
  std::string re = "^";
  for (char c : title) {
    if (strchr("\\^$.|?*+()[]{}", c)) re += '\\';
    re += c;
  }
  return Quote(re + "$");
}
}  // namespace

std::string FindWindow(const std::string& title, int ms) {
  std::string id;
  WaitFor(
      [&] {
        id = Sh("xdotool search --onlyvisible --name " + TitlePattern(title) +
                " 2>/dev/null | head -1");
        return !id.empty();
      },
      ms);
  return id;
}

std::string FindWindowStarting(const std::string& start, int ms, pid_t pid) {
  std::string re = "^";
  for (char c : start) {
    if (strchr("\\^$.|?*+()[]{}", c)) re += '\\';
    re += c;
  }
  std::string id;
  WaitFor(
      [&] {
        id = Sh("xdotool search --all --onlyvisible" +
                (pid > 0 ? " --pid " + std::to_string(pid) : std::string()) + " --name " +
                Quote(re) + " 2>/dev/null | head -1");
        return !id.empty();
      },
      ms);
  return id;
}

std::string WindowName(const std::string& window) {
  return Sh("xdotool getwindowname " + window + " 2>/dev/null");
}

pid_t Start(const std::vector<std::string>& argv) { return Spawn(argv); }
void StopProgram(pid_t pid) { Stop(pid); }

bool WindowGone(const std::string& title, int ms) {
  return WaitFor(
      [&] {
        return Sh("xdotool search --onlyvisible --name " + TitlePattern(title) + " 2>/dev/null")
            .empty();
      },
      ms);
}

void Activate(const std::string& window) {
  // The window manager's activation, then the X focus itself: a window the
  // manager has not taken over yet gets the keys all the same.
  Sh("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool windowfocus --sync " +
     window + " 2>/dev/null");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void ClickAt(const std::string& window, QPoint p, int button) {
  Sh("xdotool mousemove --window " + window + " " + std::to_string(p.x()) + " " +
     std::to_string(p.y()) + " sleep 0.05 click " + std::to_string(button));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void Drag(const std::string& window, QPoint from, QPoint to) {
  auto at = [&](QPoint p) {
    return "mousemove --window " + window + " " + std::to_string(p.x()) + " " +
           std::to_string(p.y());
  };
  QPoint mid = (from + to) / 2;
  Sh("xdotool " + at(from) + " sleep 0.05 mousedown 1 sleep 0.05 " + at(mid) + " sleep 0.05 " +
     at(to) + " sleep 0.05 mouseup 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void Keys(const std::string& keys) {
  Sh("xdotool key --delay 40 " + keys);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void TypeAscii(const std::string& text) {
  Sh("xdotool type --delay 20 " + Quote(text));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void SetClipboard(const std::string& utf8) {
  // xclip stays to serve the selection until another client takes it.
  Sh("printf %s " + Quote(utf8) + " | xclip -selection clipboard -i >/dev/null 2>&1");
}

std::string Clipboard() { return Output("xclip -selection clipboard -o 2>/dev/null", nullptr); }

void Screenshot(const std::string& window, const std::string& file) {
  Sh("import -window " + window + " " + Quote(file) + " 2>/dev/null");
}

}  // namespace e2e
