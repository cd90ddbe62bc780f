// corvane-cli watch: what the card monitor sees, one line per event with its
// time, until Ctrl-C. Each line goes out at once, so a pipe reads it as it
// happens.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/platform_file.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "scard/card_monitor.h"
#include "scard/card_name.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace cli {

namespace {

// A wait on the monitor lasts this long at most, so Ctrl-C ends it soon.
constexpr long kSliceMs = 200;
// How long a tag held by another program may keep its UID from us.
constexpr long kUidWaitMs = 2000;

void OnSignal(int) { g_stop = 1; }

// Local time with milliseconds, as the audit log writes it: 2026-12-16T12:07:28.123+0100.
std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  tm t{};
  const std::string zone = platform::LocalTime(seconds, &t);
  char date[32], out[64];
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &t);
  snprintf(out, sizeof out, "%s.%03ld%s", date, ms, zone.c_str());
  return out;
}

std::string Hex(const std::vector<uint8_t>& b) {
  std::vector<char> s(2 * b.size() + 1);
  BytesToHex(s.data(), b.data(), static_cast<int>(b.size()));
  return s.data();
}

// The UID of the tag on `reader`, read as the command line and the badge desk
// read it, on a connection of its own that is given back at once; "" when
// the tag gives none, is held by another program or left already.
std::string TagUid(const std::string& reader) {
  CSCardmgr m;
  Quiet(m);
  scard::CardWaitRequest req;
  req.reader = reader;
  req.deadline = scard::Clock::now() + std::chrono::milliseconds(kUidWaitMs);
  req.stop = [] { return g_stop != 0; };
  if (!scard::ConnectWithin(m, req)) return "";
  return ReadUid(m);
}

struct Seen {
  std::string reader;
  bool tag = false;
  std::string uid;
  std::vector<uint8_t> atr;
};

class Watcher {
 public:
  explicit Watcher(bool json) : m_json(json) {}

  // False once standard output is gone (the reading end of a pipe closed).
  bool Ok() const { return m_ok; }

  // What lies there when the watch starts, or when the service is back.
  void Snapshot(const std::vector<scard::ReaderView>& readers) {
    m_seen.clear();
    for (const scard::ReaderView& r : readers) {
      Reader("reader-present", "reader present: ", r.name);
      Seen s{r.name, false, "", {}};
      if (r.CardPresent()) Laid(&s, r.atr, "tag-present", "tag present on ");
      m_seen.push_back(s);
    }
  }

  // The readers now, after a change of the list or the service's return:
  // readers that went and came, and tags laid or lifted meanwhile.
  void Sync(const std::vector<scard::ReaderView>& readers) {
    for (const Seen& s : m_seen)
      if (std::none_of(readers.begin(), readers.end(),
                       [&](const scard::ReaderView& r) { return r.name == s.reader; }))
        Reader("reader-unplugged", "reader unplugged: ", s.reader);
    std::vector<Seen> next;
    for (const scard::ReaderView& r : readers) {
      Seen* old = Find(r.name);
      Seen s = old ? *old : Seen{r.name, false, "", {}};
      if (!old) Reader("reader-plugged", "reader plugged: ", r.name);
      if (s.tag && (!r.CardPresent() || r.atr != s.atr || TagUid(r.name) != s.uid)) Lifted(&s);
      if (!s.tag && r.CardPresent()) Laid(&s, r.atr, "tag-laid", "tag laid on ");
      next.push_back(s);
    }
    m_seen = std::move(next);
  }

  void CardIn(const std::string& reader, const std::vector<uint8_t>& atr) {
    Seen* s = FindOrAdd(reader);
    if (s->tag) Lifted(s);
    Laid(s, atr, "tag-laid", "tag laid on ");
  }

  void CardOut(const std::string& reader) {
    Seen* s = FindOrAdd(reader);
    if (s->tag) Lifted(s);
  }

  void ServiceGone(int32_t code) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(code));
    Emit("service-gone",
         "PC/SC service not running (" + std::string(hex) + ": " + ResultText(code) + ")",
         ", \"code\": \"" + std::string(hex) + "\", \"message\": " + JsonString(ResultText(code)));
  }

  void ServiceBack() { Emit("service-back", "PC/SC service back", ""); }

 private:
  Seen* Find(const std::string& reader) {
    for (Seen& s : m_seen)
      if (s.reader == reader) return &s;
    return nullptr;
  }
  Seen* FindOrAdd(const std::string& reader) {
    if (Seen* s = Find(reader)) return s;
    m_seen.push_back({reader, false, "", {}});
    return &m_seen.back();
  }

  void Reader(const char* event, const char* words, const std::string& reader) {
    Emit(event, words + reader, ", \"reader\": " + JsonString(reader));
  }

  void Laid(Seen* s, const std::vector<uint8_t>& atr, const char* event, const char* words) {
    const std::string when = Now();  // the UID read below takes a moment
    s->tag = true;
    s->atr = atr;
    s->uid = TagUid(s->reader);
    const std::string hex = Hex(atr);
    const std::string name = scard::StorageCardName(atr.data(), atr.size());
    const std::string known = scard::AtrListDescription(hex);
    std::string text = words + s->reader + ":";
    if (!s->uid.empty()) text += " UID " + s->uid + ",";
    text += " ATR " + hex;
    if (!name.empty())
      text += ", " + name;
    else if (!known.empty())
      text += ", known as: " + known;
    Emit(event, text,
         ", \"reader\": " + JsonString(s->reader) + ", \"uid\": " +
             (s->uid.empty() ? "null" : JsonString(s->uid)) + ", \"atr\": " + JsonString(hex) +
             ", \"card\": " + (name.empty() ? "null" : JsonString(name)) +
             ", \"known_as\": " + (known.empty() ? "null" : JsonString(known)),
         when);
  }

  void Lifted(Seen* s) {
    Emit("tag-lifted",
         "tag lifted from " + s->reader + (s->uid.empty() ? "" : " (UID " + s->uid + ")"),
         ", \"reader\": " + JsonString(s->reader) +
             ", \"uid\": " + (s->uid.empty() ? "null" : JsonString(s->uid)));
    s->tag = false;
    s->uid.clear();
    s->atr.clear();
  }

  void Emit(const char* event, const std::string& text, const std::string& jsonRest,
            const std::string& when = "") {
    if (!m_ok) return;
    const std::string time = when.empty() ? Now() : when;
    if (m_json)
      printf("{\"time\": \"%s\", \"event\": \"%s\"%s}\n", time.c_str(), event, jsonRest.c_str());
    else
      printf("%s %s\n", time.c_str(), ShowText(text).c_str());
    // A pipe's reader sees each event as it happens.
    m_ok = FlushOutput();
  }

  bool m_json;
  bool m_ok = true;
  std::vector<Seen> m_seen;
};

}  // namespace

int CmdWatch(const Options& o) {
  if (!o.args.empty()) return Usage("watch", "no arguments are taken");
  // A closed pipe ends the watch as a failed write, not as a signal.
  console::CatchSignals(OnSignal, true);

  Watcher w(o.json);
  scard::CardMonitor monitor;
  bool up = monitor.Start();
  if (up)
    w.Snapshot(monitor.Readers());
  else
    w.ServiceGone(monitor.LastCode());
  while (!g_stop && w.Ok()) {
    const std::vector<scard::MonitorEvent> events = monitor.Wait(kSliceMs);
    for (const scard::MonitorEvent& e : events) {
      switch (e.kind) {
        case scard::MonitorEvent::Kind::kCardIn:
          w.CardIn(e.reader, e.atr);
          break;
        case scard::MonitorEvent::Kind::kCardOut:
          w.CardOut(e.reader);
          break;
        case scard::MonitorEvent::Kind::kReaders:
          w.Sync(monitor.Readers());
          break;
        case scard::MonitorEvent::Kind::kServiceGone:
          if (up) w.ServiceGone(e.code);
          up = false;
          break;
        case scard::MonitorEvent::Kind::kServiceBack:
          break;  // below, however the monitor came to know it
      }
    }
    if (!up && monitor.ServiceUp()) {
      up = true;
      w.ServiceBack();
      w.Sync(monitor.Readers());
    }
  }
  // The monitor gives its context back as it goes.
  return kOk;
}

}  // namespace cli
