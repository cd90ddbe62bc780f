// The card monitor and the wait for a card against the rig's pcscd: tags laid
// on and lifted, a service that stops and starts, and another program that
// holds the tag.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scard/card_monitor.h"
#include "scard/sc_cardmgr.h"
#include "tests/support/vtag_client.h"

using scard::CardMonitor;
using scard::CardWait;
using scard::MonitorEvent;
using Kind = scard::MonitorEvent::Kind;

namespace {

// Waits on the monitor until an event of `kind` comes (for `reader`, when
// given) or `ms` pass.
bool WaitFor(CardMonitor& m, Kind kind, const std::string& reader = "", long ms = 5000) {
  auto start = scard::Clock::now();
  while (scard::MsSince(start) < ms)
    for (const MonitorEvent& e : m.Wait(200))
      if (e.kind == kind && (reader.empty() || e.reader == reader)) return true;
  return false;
}

scard::CardWaitRequest Request(long ms, std::vector<scard::WaitNote>* notes = nullptr) {
  scard::CardWaitRequest req;
  req.reader = VTag::ReaderName(0);
  req.deadline = scard::Clock::now() + std::chrono::milliseconds(ms);
  if (notes) req.note = [notes](scard::WaitNote n) { notes->push_back(n); };
  return req;
}

}  // namespace

TEST(MonitorRig, TagsComeAndGoAsEvents) {
  VTag tag;
  CardMonitor m;
  ASSERT_TRUE(m.Start());
  ASSERT_EQ(m.Readers().size(), 2u);
  EXPECT_TRUE(m.Find(VTag::ReaderName(0))->CardPresent());
  EXPECT_FALSE(m.Find(VTag::ReaderName(1))->CardPresent());
  tag.Lift(0, false);
  EXPECT_TRUE(WaitFor(m, Kind::kCardOut, VTag::ReaderName(0)));
  EXPECT_FALSE(m.Find(VTag::ReaderName(0))->CardPresent());
  tag.Place(1, false);
  auto placed = scard::Clock::now();
  ASSERT_TRUE(WaitFor(m, Kind::kCardIn, VTag::ReaderName(1)));
  // pcscd looks every 400 ms; the monitor passes it on at once.
  EXPECT_LT(scard::MsSince(placed), 1500);
  EXPECT_EQ(m.Find(VTag::ReaderName(1))->atr.front(), 0x3B);
}

TEST(MonitorRig, CancelWakesAWaitFromAnotherThread) {
  CardMonitor m;
  ASSERT_TRUE(m.Start());
  auto start = scard::Clock::now();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.Cancel();
  });
  m.Wait(10000);
  t.join();
  EXPECT_LT(scard::MsSince(start), 1000);
}

TEST(MonitorRig, ServiceStopAndStartAreEvents) {
  CardMonitor m;
  ASSERT_TRUE(m.Start());
  auto stopped = scard::Clock::now();
  VTag::HoldService(true);
  ASSERT_TRUE(WaitFor(m, Kind::kServiceGone));
  EXPECT_LT(scard::MsSince(stopped), 1000);
  EXPECT_FALSE(m.ServiceUp());
  EXPECT_TRUE(scard::ServiceGone(m.LastCode())) << std::hex << m.LastCode();
  VTag::HoldService(false);
  ASSERT_TRUE(WaitFor(m, Kind::kServiceBack, "", 10000));
  EXPECT_TRUE(m.ServiceUp());
  // The readers come back with the service (vpcd may list them a moment later).
  for (int i = 0; i < 50 && m.Readers().size() < 2; ++i) m.Wait(100);
  EXPECT_EQ(m.Readers().size(), 2u);
  ASSERT_TRUE(VTag::WaitPresent(0, true));
}

TEST(MonitorRig, WaitForCardConnectsAndAFreshCardMustBeLaidAnew) {
  VTag tag;
  CardMonitor m;
  CSCardmgr cm;
  cm.m_bTraceStates = false;
  ASSERT_EQ(scard::WaitForCard(m, cm, Request(2000)), CardWait::kReady);
  EXPECT_TRUE(cm.HasCard());
  EXPECT_EQ(cm.ConnectedState(), 6u);

  // The card lying there does not count as fresh: the wait runs out.
  scard::CardWaitRequest fresh = Request(800);
  fresh.fresh = true;
  int32_t failure = -1;
  EXPECT_EQ(scard::WaitForCard(m, cm, fresh, &failure), CardWait::kTimedOut);
  EXPECT_EQ(failure, 0);
  // Lifted and laid on again, it does.
  std::thread t([&] {
    tag.Lift(0);
    tag.Place(0);
  });
  fresh = Request(5000);
  fresh.fresh = true;
  EXPECT_EQ(scard::WaitForCard(m, cm, fresh), CardWait::kReady);
  t.join();
}

TEST(MonitorRig, AnExclusiveHoldIsNamedAndWaitedOut) {
  CardMonitor m;
  CSCardmgr cm;
  cm.m_bTraceStates = false;
  std::vector<scard::WaitNote> notes;
  int32_t failure = 0;
  {
    OtherProgram other(0, SCARD_SHARE_EXCLUSIVE);
    auto start = scard::Clock::now();
    EXPECT_EQ(scard::WaitForCard(m, cm, Request(700, &notes), &failure), CardWait::kTimedOut);
    EXPECT_LT(scard::MsSince(start), 1200);
    EXPECT_EQ(failure, static_cast<int32_t>(SCARD_E_SHARING_VIOLATION));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), scard::WaitNote::kHeld);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      other.Release();
    });
    notes.clear();
    EXPECT_EQ(scard::WaitForCard(m, cm, Request(5000, &notes), &failure), CardWait::kReady);
    release.join();
  }
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(notes, (std::vector<scard::WaitNote>{scard::WaitNote::kHeld, scard::WaitNote::kFree}));
}

// A connect waits behind another program's transaction with no limit of its
// own: the deadline and a stop request still end the wait in time.
TEST(MonitorRig, ATransactionHoldCannotOutlastTheDeadlineOrAStop) {
  CardMonitor m;
  CSCardmgr cm;
  cm.m_bTraceStates = false;
  OtherProgram other(0, SCARD_SHARE_SHARED, true);
  std::vector<scard::WaitNote> notes;
  int32_t failure = 0;
  auto start = scard::Clock::now();
  EXPECT_EQ(scard::WaitForCard(m, cm, Request(1000, &notes), &failure), CardWait::kTimedOut);
  EXPECT_LT(scard::MsSince(start), 1500);
  EXPECT_EQ(failure, static_cast<int32_t>(SCARD_E_SHARING_VIOLATION));
  EXPECT_EQ(notes, std::vector<scard::WaitNote>{scard::WaitNote::kHeld});

  scard::CardWaitRequest req = Request(60000);
  auto stopAt = scard::Clock::now() + std::chrono::milliseconds(400);
  req.stop = [&] { return scard::Clock::now() >= stopAt; };
  start = scard::Clock::now();
  EXPECT_EQ(scard::WaitForCard(m, cm, req), CardWait::kStopped);
  EXPECT_LT(scard::MsSince(start), 900);
  EXPECT_FALSE(cm.HasCard());

  // Once the other program lets go, the card is ours.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  EXPECT_EQ(scard::WaitForCard(m, cm, Request(5000)), CardWait::kReady);
  release.join();
  EXPECT_TRUE(cm.HasCard());
}

TEST(MonitorRig, WordsForWaitsThatEnd) {
  const std::string r = "R";
  EXPECT_EQ(scard::NoTagText(r, 1, 0), "No tag came on R within 1 second: nothing was written.");
  EXPECT_EQ(scard::NoTagText(r, 2.5, 0, "nothing was read"),
            "No tag came on R within 2.5 seconds: nothing was read.");
  EXPECT_EQ(scard::NoTagText(r, 3, static_cast<int32_t>(SCARD_E_SHARING_VIOLATION))
                .rfind("The tag on R is held by another program (0x8010000B: ", 0),
            0u);
}
