// Where the badge desk's tags come from: something that waits for each new
// tag on a reader and writes the badge it was given onto it, telling what
// happened through a callback. The desk's controller drives it; it never
// knows of a window.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "badge/badge_writer.h"
#include "scard/card_monitor.h"

namespace desk {

struct TagJob {
  int row = -1;  // the model's row the badge is for
  std::vector<std::string> pages;
  bool wipe = false;
  // Write the tag lying on the reader now (a tag already lying there when
  // the wait began is otherwise left alone).
  bool now = false;
  // A tag of `Known` written over all the same: the user said so.
  std::string over = {};
  // A tag a write of this badge was cut off on: laid again, it is read
  // first, and one that holds the whole badge is not written again (unless
  // `wipe`, as the rest of it may still hold an older badge).
  std::string cutOff = {};
  // Called on the source's thread before the first page goes onto `uid`;
  // false with `why` and the tag is not written. Empty: no one to ask.
  std::function<bool(const std::string& uid, std::string* why)> claim = {};
};

struct TagEvent {
  enum Kind {
    kWaitNote,   // what the wait is waiting on (held, service gone...): `note`
    kNoUid,      // the tag gives no UID (it answered `sw`): it is not written
    kWriting,    // a new tag, `uid`, is being written with `row`'s badge
    kKnown,      // tag `uid` holds a badge of this list already: left alone
    kUnclaimed,  // `row` could not be claimed for `uid` (`why`): not written
    kDone,       // `row` on `uid` came to `outcome`
  } kind = kWaitNote;
  int row = -1;
  std::string uid = {};
  scard::WaitNote note = scard::WaitNote::kHeld;
  int sw = 0;
  badge::Outcome outcome = {};
  bool now = false;  // kKnown: the user had asked for the tag lying there
  std::string why = {};
};

class TagSource {
 public:
  // Hears each event, on whatever thread the source runs; it never holds a
  // lock of the source's while it is called, so it may call the source back.
  using Sink = std::function<void(const TagEvent&)>;

  // Stops at once: no event comes after it returns.
  virtual ~TagSource() = default;
  // The badge for the next new tag; replaces one given before.
  virtual void Arm(TagJob job) = 0;
  // No badge to give: a tag laid now is left alone, and the wait stops.
  virtual void Disarm() = 0;
  // UIDs never written again unless a job names one in `over`.
  virtual void Known(const std::set<std::string>& uids) = 0;
};

}  // namespace desk
