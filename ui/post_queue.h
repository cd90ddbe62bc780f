// Runs closures on a Qt object's thread, posted from any thread, in the
// order they came.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace ui {

// The closures wait in a queue of our own behind our own lock, and one Qt
// event per closure wakes the object's thread to take the next. Qt's event
// queue would carry them as well, but behind locks a race checker does not
// see (Qt is not built with it): every closure's captures would look shared
// bare between the poster and the window. Closures still waiting when the
// queue goes are dropped with it, on its thread.
class PostQueue : public QObject {
 public:
  PostQueue() = default;
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // Any thread, as long as the queue is there.
  void Post(std::function<void()> fn);

 protected:
  void customEvent(QEvent* e) override;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace ui
