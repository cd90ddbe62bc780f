// The one place Corvane makes threads, and the card session: one worker that
// serves card jobs in order for a front (the dialog, the desk, the command
// line), with the monitor's loop beside it. Results go back through the
// front's poster, so a front never waits on a card or on another program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace scard {

// A thread that is joined when it goes. None is ever detached: one whose work
// may still be held up by another program (a connect or a transaction behind
// someone else's) is handed to LeaveBehind, which joins it once it ends.
class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread() { Join(); }

  void Join();
  bool Joinable() const { return thread_.joinable(); }

 private:
  friend void LeaveBehind(Thread thread);
  std::thread thread_;
};

// Joins `thread` on a reaper of its own once it has ended. Threads still held
// up when the process exits end with it.
void LeaveBehind(Thread thread);

// Runs a function where a front wants its results (the window's thread for
// the dialog and the desk, a queue the command line reads).
using Poster = std::function<void(std::function<void()>)>;

// For a front without an event loop (the command line): what is posted waits
// here, in order, until the front's own thread runs it.
class BlockingQueue {
 public:
  BlockingQueue();
  // Safe from any thread, and after the queue has gone (it then drops).
  Poster poster() const;
  // Runs what comes until a closure it ran made `done` true.
  void RunUntil(const std::function<bool()>& done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class CardSession {
 public:
  explicit CardSession(Poster post);
  ~CardSession() { Stop(); }
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  // Runs `job` on the worker after the jobs before it. A job touches no
  // window: what it has to say goes through Post.
  void Submit(std::function<void()> job);
  void Post(std::function<void()> fn) const { TakeAlong()(std::move(fn)); }
  // A poster that stays safe to call after the session has gone (it then
  // posts nothing): for a job to take along.
  scard::Poster TakeAlong() const;
  // Runs `loop` on a thread of the session's own until Stop, which sets
  // `stop` and calls `wake` (the monitor's Cancel).
  void Follow(std::function<void(const std::atomic<bool>& stop)> loop, std::function<void()> wake);

  // Ends the session: jobs not begun are dropped, the loop is woken and
  // joined, and the worker is joined within `graceMs` or left behind, still
  // owning what its job holds. Nothing is posted after it.
  void Stop(int graceMs = 250);

 private:
  struct State;
  std::shared_ptr<State> state_;
  Thread worker_;
  Thread follower_;
  std::shared_ptr<std::atomic<bool>> followStop_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> wake_;
};

}  // namespace scard
