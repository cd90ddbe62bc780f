#include "ui/post_queue.h"

#include <QCoreApplication>
#include <QEvent>

namespace ui {

void PostQueue::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(fn));
  }
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

// Only Post sends this object a custom event, so the event itself is never
// read: Qt made it and Qt has told its kind.
void PostQueue::customEvent(QEvent*) {
  // One event, one closure: the front one, so a closure that runs a nested
  // event loop (a message box) lets the later ones run in their order.
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty()) return;
    fn = std::move(waiting_.front());
    waiting_.pop_front();
  }
  if (fn) fn();
}

}  // namespace ui
