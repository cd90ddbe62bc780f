// The badge desk's controller on the rig, without a window: the real tag
// source (the runner's thread), the real readers and the log on disk; the
// test's thread is the front's and runs what the runner posts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "desk/desk_runner.h"
#include "tests/desk/desk_fakes.h"
#include "tests/support/vtag_client.h"

namespace {

using namespace desk_test;
using S = desk::RowState;

class DeskOnRig : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string base = "/tmp/corvane-desk-ctl-rig-" + std::to_string(getpid());
    list = base + ".csv";
    log = base + "-log.csv";
    journal = base + "-log-journal.csv";
    for (const std::string& f : {log, journal}) remove(f.c_str());
    std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBFRole;Last;First\r\n"
                                             "Staff;\xC5\x81\xC3\xB3\x64\xC5\xBA;Zo\xC3\xAB\r\n"
                                             ";;\r\n"
                                             "Crew;Kim;Lee\r\n"
                                             "Crew;Kim, Jr;Al\r\n"
                                             "Guest;Ode;Bo\r\n";
    tag.Cmd("uid 0 04000000000001");
    tag.Cmd("fill 0 AA");
  }
  void TearDown() override {
    desk.reset();
    for (const std::string& f : {list, log, journal, journal + ".lock"}) remove(f.c_str());
  }
  void Open(bool wipe = false) {
    DeskController::Parts parts;
    parts.post = queue.Poster();
    desk = std::make_unique<DeskController>(view, std::move(parts));
    DeskOptions o;
    o.list = list;
    o.read.columns = {"First", "Last", "Role"};
    o.wipe = wipe;
    std::string why;
    ASSERT_TRUE(desk->Open(o, &why)) << why;
    ASSERT_TRUE(queue.RunUntil([&] { return !desk->Listing(); }));
  }
  bool Until(const std::function<bool()>& done) { return queue.RunUntil(done); }
  S State(int row) { return desk->model().rows()[row].state; }
  std::vector<uint8_t> Mem(int page, size_t n) { return tag.Pages(0, page, n); }
  void Swap(const std::string& uid, bool fill = true) { tag.Swap(0, uid, !fill); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  VTag tag;
  std::string list, log, journal;
  PostQueue queue;
  FakeView view;
  std::unique_ptr<DeskController> desk;
};

TEST_F(DeskOnRig, EachNewTagGetsTheNextRowAndAStayingTagIsNeverWrittenTwice) {
  Open();
  EXPECT_EQ(desk->StorePath(), log);
  EXPECT_EQ(view.readers.at(view.reader), VTag::ReaderName(0));
  // The tag lying there when the desk opens may hold anything: it is left
  // alone until Enter.
  queue.RunFor(400);
  EXPECT_EQ(State(0), S::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
  desk->WriteNow();
  ASSERT_TRUE(Until([&] { return State(0) == S::kWritten; })) << view.Says();
  EXPECT_EQ(Mem(4, 16), Bytes("2C5A6F652C4C6F647A2C53746166662C"));  // ",Zoe,Lodz,Staff,"
  EXPECT_EQ(State(3), S::kCannot);
  // The tag stays: the next row waits for another.
  queue.RunFor(700);
  EXPECT_EQ(State(2), S::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("2C5A6F65"));

  Swap("04000000000002");
  ASSERT_TRUE(Until([&] { return State(2) == S::kWritten; })) << view.Says();
  EXPECT_EQ(Mem(4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // ",Lee,Kim,Crew,"

  // The first attendee's tag, laid again, keeps its badge.
  Swap("04000000000001", false);
  ASSERT_TRUE(Until([&] { return view.Last().code == desk::DeskStatus::kKnownTag; }))
      << view.Says();
  EXPECT_EQ(view.Last().heldLine, 2);
  EXPECT_EQ(view.Last().uid, "04000000000001");
  EXPECT_EQ(State(4), S::kWaiting);
  EXPECT_EQ(Mem(4, 14), Bytes("2C4C65652C4B696D2C437265772C"));  // as it was

  // Stopped, a new tag is left alone; Enter writes it.
  desk->StopWaiting();
  Swap("04000000000003");
  queue.RunFor(500);
  EXPECT_EQ(State(4), S::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
  desk->WriteNow();
  ASSERT_TRUE(Until([&] { return State(4) == S::kWritten; })) << view.Says();
  EXPECT_EQ(Mem(4, 14), Bytes("2C426F2C4F64652C47756573742C"));  // ",Bo,Ode,Guest,"

  const std::string logged = Slurp(log);
  EXPECT_NE(
      logged.find(",04000000000001,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,\"written and "
                  "verified (column 1: \xC3\xAB as e. column 2: \xC5\x81 as L, \xC3\xB3 as o, "
                  "\xC5\xBA as z.)\"\n"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find(",04000000000003,Bo,Ode,Guest,written and verified\n"), std::string::npos)
      << logged;

  // Reopened, the desk takes what the log says was written; nothing is left
  // to write, so the tag lying there is left alone.
  desk.reset();
  Swap("04000000000004");
  Open();
  EXPECT_EQ(State(0), S::kWritten);
  EXPECT_EQ(State(2), S::kWritten);
  EXPECT_EQ(State(4), S::kWritten);
  EXPECT_EQ(desk->model().current(), -1);
  queue.RunFor(500);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
}

// A tag is known by its UID: one refused GET UID is asked again, and a tag
// that gives none is left as it is, never written as "no UID" (the next tag
// would then take another row's badge over it).
TEST_F(DeskOnRig, ATagWithoutAUidIsNeverWritten) {
  tag.Cmd("uidsw 0 6A81");
  Open();
  Swap("04000000000001", false);
  ASSERT_TRUE(Until([&] { return view.Last().code == desk::DeskStatus::kNoUid; })) << view.Says();
  EXPECT_EQ(view.Says(), "The tag on " + VTag::ReaderName(0) +
                             " gives no UID (it answered 6A81): it is not written. Lay another "
                             "tag.");
  queue.RunFor(300);
  EXPECT_EQ(State(0), S::kWaiting);
  EXPECT_EQ(Mem(4, 4), Bytes("AAAAAAAA"));
  // The next tag answers once with a refusal, then with its UID: written
  // once, and logged with that UID.
  tag.Cmd("uidsw 0 9000");
  tag.Cmd("fail 0 6A81");  // before the tag comes: its first APDU is the GET UID
  Swap("04000000000002", false);
  ASSERT_TRUE(Until([&] { return State(0) == S::kWritten; })) << view.Says();
  EXPECT_EQ(Mem(4, 4), Bytes("2C5A6F65"));
  EXPECT_NE(Slurp(log).find("04000000000002"), std::string::npos);
  EXPECT_EQ(State(2), S::kWaiting);
}

TEST_F(DeskOnRig, TheDeskClearsWhatAnEarlierBadgeLeftWhenAsked) {
  tag.Cmd("fill 0 41");
  Open(true);
  desk->WriteNow();
  ASSERT_TRUE(Until([&] { return State(0) == S::kWritten; })) << view.Says();
  // The badge (four pages), then zeroes to the end of the data area.
  EXPECT_EQ(Mem(4, 16), Bytes("2C5A6F652C4C6F647A2C53746166662C"));
  for (int page = 8; page < 40; ++page) EXPECT_EQ(Mem(page, 4), Bytes("00000000")) << page;
}

// A desk closed while the tag lying there is written: the runner is stopped
// and joined, and a badge that went onto the tag is in the log all the same.
TEST_F(DeskOnRig, ADeskClosedAsItWritesLosesNoBadge) {
  for (int wait : {0, 5, 20, 60, 150}) {
    SCOPED_TRACE(wait);
    for (const std::string& f : {log, journal}) remove(f.c_str());
    tag.Cmd("fill 0 AA");
    Open();
    desk->WriteNow();
    queue.RunFor(wait);
    desk.reset();
    const bool written = Mem(4, 4) != Bytes("AAAAAAAA");
    const bool logged = Slurp(log).find(",04000000000001,") != std::string::npos;
    EXPECT_EQ(written, logged) << Slurp(log);
    queue.RunAll();  // what was posted finds no desk
  }
}

// The runner calls its sink with no lock of its own held: a sink may call it
// back (Known, Arm) on any event, the known tag's included.
TEST(DeskRunnerOnRig, ItsSinkMayCallItBack) {
  VTag tag;
  tag.Cmd("uid 0 04000000000001");
  tag.Cmd("fill 0 AA");
  std::mutex m;
  std::condition_variable cv;
  std::vector<desk::TagEvent::Kind> kinds;
  std::unique_ptr<desk::DeskRunner> runner;
  const std::vector<std::string> pages = badge::BadgePages("Ann", "Lee", "Crew");
  runner = std::make_unique<desk::DeskRunner>(VTag::ReaderName(0), [&](const desk::TagEvent& e) {
    desk::DeskRunner* self = runner.get();  // null once it is being stopped
    if (self) self->Known({"04000000000009"});
    if (self && e.kind == desk::TagEvent::kKnown) self->Arm({.row = 1, .pages = pages});
    std::lock_guard<std::mutex> lock(m);
    kinds.push_back(e.kind);
    cv.notify_all();
  });
  auto wait = [&](desk::TagEvent::Kind kind) {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(10),
                    [&] { return std::count(kinds.begin(), kinds.end(), kind) > 0; }))
      return;
    // A sink called under the runner's lock hangs it for good: the test ends
    // here rather than in a join that never returns.
    ADD_FAILURE() << "no event " << kind << " in 10 s";
    fflush(nullptr);
    std::_Exit(1);
  };
  runner->Known({"04000000000001"});
  runner->Arm({.row = 0, .pages = pages, .now = true});
  wait(desk::TagEvent::kKnown);
  tag.Swap(0, "04000000000002", true);
  wait(desk::TagEvent::kDone);
  runner.reset();
  EXPECT_EQ(tag.Dump(0)[16], ',');
}

}  // namespace
