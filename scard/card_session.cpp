/*
 * Runs closures on threads of its own and hands results back through posters. A job goes from
 * Submit into the queue, the worker runs it unlocked, and what it posts reaches the front until
 * Stop shuts that way. Queue and flags live in a shared State, so a worker or a poster that
 * outlives its session still has valid memory. A worker that does not end in time goes to the
 * Reaper, which joins it later.
 */
#include "scard/card_session.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace scard {

Thread::Thread(std::function<void()> body) : thread_(std::move(body)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable ends the process, so the old one is
    // joined first.
    Join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

namespace {

// Joins the threads left to it, one after another, on a thread of its own.
// It is never destroyed: a thread still held up at exit ends with the process.
class Reaper {
 public:
  void Take(std::thread t) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.push_back(std::move(t));
    // The first Take starts the reaper's thread; Run cannot look at the queue until this lock is
    // released.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !left_.empty(); });
      std::thread t = std::move(left_.front());
      left_.pop_front();
      // The join may last long. Without the unlock, each Take would wait behind it.
      lock.unlock();
      t.join();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::thread> left_;
  std::thread thread_;
};

Reaper& TheReaper() {
  static Reaper* reaper = new Reaper;
  return *reaper;
}

}  // namespace

void LeaveBehind(Thread thread) {
  if (thread.thread_.joinable()) TheReaper().Take(std::move(thread.thread_));
}

struct BlockingQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> waiting;
};

BlockingQueue::BlockingQueue() : state_(std::make_shared<State>()) {}

Poster BlockingQueue::poster() const {
  // The poster holds the state weakly, so a poster kept somewhere does not keep a dead queue
  // alive.
  std::weak_ptr<State> weak = state_;
  return [weak](std::function<void()> fn) {
    std::shared_ptr<State> s = weak.lock();
    if (!s) return;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->waiting.push_back(std::move(fn));
    }
    s->wake.notify_one();
  };
}

void BlockingQueue::RunUntil(const std::function<bool()>& done) {
  // `done` is asked only between closures, and the wait below has no time limit: a closure has to
  // make it true.
  while (!done()) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->wake.wait(lock, [&] { return !state_->waiting.empty(); });
      fn = std::move(state_->waiting.front());
      state_->waiting.pop_front();
    }
    // Run outside the lock, so that the closure can post to this same queue.
    fn();
  }
}

struct CardSession::State {
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<std::function<void()>> jobs;
  bool stop = false;
  bool running = false;  // the worker is in a job
  bool ended = false;    // the worker has returned
  std::mutex postMutex;  // a post in flight finishes before Stop returns
  bool posting = true;
  Poster post;
};

CardSession::CardSession(Poster post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  // The worker owns the state with the session: a worker left behind keeps it.
  worker_ = Thread([s = state_] {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
      s->wake.wait(lock, [&] { return s->stop || !s->jobs.empty(); });
      // A stop wins over jobs still queued.
      if (s->stop) break;
      std::function<void()> job = std::move(s->jobs.front());
      s->jobs.pop_front();
      s->running = true;
      lock.unlock();
      job();
      job = nullptr;  // what the job held goes on this thread
      lock.lock();
      s->running = false;
    }
    s->ended = true;
    s->idle.notify_all();
  });
}

void CardSession::Submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stop) return;
  state_->jobs.push_back(std::move(job));
  state_->wake.notify_one();
}

Poster CardSession::TakeAlong() const {
  return [s = state_](std::function<void()> fn) {
    // The lock is held while the front's poster runs, so that poster must queue the closure and
    // return. Running it inline would deadlock as soon as the closure posts again.
    std::lock_guard<std::mutex> lock(s->postMutex);
    if (s->posting && s->post) s->post(std::move(fn));
  };
}

void CardSession::Follow(std::function<void(const std::atomic<bool>& stop)> loop,
                         std::function<void()> wake) {
  wake_ = std::move(wake);
  follower_ = Thread([loop = std::move(loop), stop = followStop_] { loop(*stop); });
}

void CardSession::Stop(int graceMs) {
  {
    // Taking this lock waits for a post in flight; later ones see `posting` false.
    std::lock_guard<std::mutex> lock(state_->postMutex);
    state_->posting = false;
  }
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stop = true;
    // The jobs are moved out and destroyed after the unlock, since their destructors may run code
    // that takes this mutex.
    dropped.swap(state_->jobs);
    state_->wake.notify_all();
  }
  dropped.clear();
  if (follower_.Joinable()) {
    *followStop_ = true;
    // The flag is set before the wake, so the loop finds it when its wait returns. The join has no
    // time limit and relies on the loop ending.
    if (wake_) wake_();
    follower_.Join();
  }
  // A second Stop, such as the destructor's after an explicit one, finds no worker and ends here.
  if (!worker_.Joinable()) return;
  bool ended;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // With 250 ms, a job that needs 100 more is waited for and joined; one held up for seconds is
    // left behind.
    ended = state_->idle.wait_for(lock, std::chrono::milliseconds(graceMs),
                                  [&] { return state_->ended; });
  }
  if (ended)
    worker_.Join();
  else
    LeaveBehind(std::move(worker_));
}

}  // namespace scard
