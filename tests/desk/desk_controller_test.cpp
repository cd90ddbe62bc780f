// The badge desk's rules without a window or a reader: its controller on a
// fake tag source and a fake view, the log in a file of its own.
#include "desk/desk_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "badge/badge_writer.h"
#include "desk/audit_log.h"
#include "tests/desk/desk_fakes.h"

namespace {

using namespace desk_test;
using S = desk::RowState;
using D = desk::DeskStatus;

// A spreadsheet's export: a BOM, ';', CRLF, the columns in another order
// than the badge's, a blank row, a row that cannot be written (the comma)
// and a name that needs its closest forms.
const char kList[] =
    "\xEF\xBB\xBFRole;Last;First\r\n"
    "Staff;\xC5\x81\xC3\xB3\x64\xC5\xBA;Zo\xC3\xAB\r\n"  // line 2, row 0
    ";;\r\n"                                             // line 3, row 1
    "Crew;Kim;Lee\r\n"                                   // line 4, row 2
    "Crew;Kim, Jr;Al\r\n"                                // line 5, row 3
    "Guest;Ode;Bo\r\n";                                  // line 6, row 4
const char kZoe[] = "Zo\xC3\xAB  \xC2\xB7  \xC5\x81\xC3\xB3\x64\xC5\xBA  \xC2\xB7  Staff";
const char kZoeNotes[] =
    "column 1: \xC3\xAB as e. column 2: \xC5\x81 as L, \xC3\xB3 as o, \xC5\xBA as z.";
const std::string kPcd0 = "Virtual PCD 00 00", kPcd1 = "Virtual PCD 00 01";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log's rows without their time, which the test cannot know.
std::string Untimed(const std::string& log) {
  std::string out;
  std::istringstream in(log);
  for (std::string row; std::getline(in, row);) out += row.substr(row.find(',') + 1) + "\n";
  return out;
}

class DeskControl : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-desk-ctl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    list = dir + "/attendees.csv";
    log = dir + "/attendees-log.csv";
    std::ofstream(list, std::ios::binary) << kList;
  }
  void TearDown() override {
    desk.reset();
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
  }
  DeskController::Parts Parts() {
    DeskController::Parts p;
    p.post = queue.Poster();
    p.source = sources.Maker();
    p.readers = [this](std::vector<std::string>* names, std::string* why) {
      *names = readers;
      *why = readersWhy;
      return readersWhy.empty();
    };
    return p;
  }
  void Open(const std::string& reader = "", const std::string& logFile = "") {
    desk = std::make_unique<DeskController>(view, Parts());
    DeskOptions o;
    o.list = list;
    o.read.columns = {"First", "Last", "Role"};
    o.reader = reader;
    o.log = logFile;
    std::string why;
    ASSERT_TRUE(desk->Open(o, &why)) << why;
    ASSERT_TRUE(queue.RunUntil([&] { return !desk->Listing(); }));
  }
  // Opens a desk on the list by its header, no columns named: the first three.
  void OpenByHeader(DeskView& on) {
    desk = std::make_unique<DeskController>(on, Parts());
    DeskOptions o;
    o.list = list;
    o.read.header = true;
    std::string why;
    ASSERT_TRUE(desk->Open(o, &why)) << why;
    ASSERT_TRUE(queue.RunUntil([&] { return !desk->Listing(); }));
  }
  // Opens a desk whose service lists the readers only once `released` is.
  void OpenListingWhen(std::shared_future<void> released) {
    DeskController::Parts p = Parts();
    p.readers = [released](std::vector<std::string>* names, std::string*) {
      released.wait();
      *names = {kPcd0, kPcd1};
      return true;
    };
    desk = std::make_unique<DeskController>(view, std::move(p));
    DeskOptions o;
    o.list = list;
    o.read.columns = {"First", "Last", "Role"};
    std::string why;
    ASSERT_TRUE(desk->Open(o, &why)) << why;
  }
  // An event from the live source, taken on the controller's thread.
  void Tell(TagEvent e) {
    ASSERT_NE(sources.live, nullptr);
    sources.live->sink(e);
    queue.RunAll();
  }
  static TagEvent Done(int row, const std::string& uid, badge::Outcome out) {
    return {.kind = TagEvent::kDone, .row = row, .uid = uid, .outcome = out};
  }
  std::vector<S> States() const {
    std::vector<S> s;
    for (const auto& r : desk->model().rows()) s.push_back(r.state);
    return s;
  }
  // The live source's job: its row, or -1 when it has none (or there is no source).
  int Armed() const { return sources.live && sources.live->job ? sources.live->job->row : -1; }

  std::string dir, list, log;
  std::vector<std::string> readers = {kPcd0, kPcd1};
  std::string readersWhy;
  PostQueue queue;
  Sources sources;
  FakeView view;
  std::unique_ptr<DeskController> desk;
};

// The command line's rule: a reader the user did not mean is never taken,
// never replaced by another; no source waits on any then.
// The service may be slow to list its readers (or held up): the desk opens
// and shows its rows at once, and waits for tags once the list has come.
TEST_F(DeskControl, OpeningDoesNotWaitForTheReaderList) {
  std::promise<void> release;
  OpenListingWhen(release.get_future().share());
  queue.RunFor(50);
  EXPECT_TRUE(desk->Listing());
  EXPECT_FALSE(view.rows.empty());
  EXPECT_TRUE(sources.made.empty());
  release.set_value();
  ASSERT_TRUE(queue.RunUntil([&] { return !desk->Listing(); }));
  EXPECT_EQ(sources.made, std::vector<std::string>{kPcd0});
  EXPECT_EQ(view.reader, 0);
}

// Closing a desk whose reader list never comes does not hang.
TEST_F(DeskControl, ClosingWhileTheReadersAreListedLeavesTheListingBehind) {
  auto stuck = std::make_shared<std::promise<void>>();
  OpenListingWhen(stuck->get_future().share());
  desk.reset();
  stuck->set_value();  // the listing ends later, posting nothing
  queue.RunFor(100);
  EXPECT_TRUE(sources.made.empty());
}

TEST_F(DeskControl, AReaderIsTakenOnlyWhenTheUserMeantIt) {
  struct Case {
    std::string wanted, why;  // `why`: the readers cannot be listed
    std::string source;       // the reader waited on; "" for none
    int shown;                // the reader the view selects
    std::string says;         // a start of the status
  } cases[] = {
      {"", "The service lists no reader.", "", -1,
       "No reader: The service lists no reader. Plug one in and open the desk again."},
      {"", "", kPcd0, 0, "Lay a tag on Virtual PCD 00 00 for line 2: "},
      {"pcd 00 01", "", kPcd1, 1, "Lay a tag on Virtual PCD 00 01 for line 2: "},
      {"1", "", kPcd1, 1, "Lay a tag on Virtual PCD 00 01"},
      {"Omnikey", "", "", -1,
       "No reader taken: no reader name holds \"Omnikey\". Pick the reader in the list."},
      {"virtual pcd", "", "", -1,
       "No reader taken: more than one reader name holds \"virtual pcd\". Pick the reader in "
       "the list."},
      {"7", "", "", -1,
       "No reader taken: there is no reader 7; 2 readers are attached. Pick the reader in the "
       "list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted + " / " + c.why);
    readersWhy = c.why;
    sources = {};
    view = {};
    Open(c.wanted);
    EXPECT_EQ(sources.made,
              c.source.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.source});
    EXPECT_EQ(view.reader, c.shown);
    EXPECT_EQ(view.readers.size(), c.why.empty() ? 2u : 0u);
    EXPECT_EQ(view.Says().substr(0, c.says.size()), c.says) << view.Says();
    EXPECT_EQ(Armed(), c.source.empty() ? -1 : 0);
  }
  // The user picks one in the list (refused the last time): the desk waits on it.
  desk->ChooseReader(1);
  EXPECT_EQ(sources.made, std::vector<std::string>{kPcd1});
  EXPECT_EQ(Armed(), 0);
}

// What the tag source tells moves the desk: each step's status, the row the
// source is given next and the rows' states.
TEST_F(DeskControl, EachEventMovesTheDesk) {
  Open();
  EXPECT_EQ(view.Says(),
            "Lay a tag on Virtual PCD 00 00 for line 2: " + std::string(kZoe) + ". " + kZoeNotes);
  EXPECT_EQ(view.total, 5);
  EXPECT_EQ(view.progress.next, kZoe);
  const std::string left = badge::FailureText(Failed());
  struct Step {
    TagEvent event;
    D code;
    std::string says;  // "" when only the code counts
    int armed;         // the row the source is given, -1 for none
    std::vector<S> states;
  } steps[] = {
      {{.kind = TagEvent::kWriting, .row = 0, .uid = "04A1"},
       D::kWriting,
       "Writing line 2 onto tag 04A1...",
       0,
       {S::kWaiting, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      {Done(0, "04A1", Written()),
       D::kBadge,
       "Line 2 (" + std::string(kZoe) +
           ") written and verified on tag 04A1. Next: line 4, lay a new tag.",
       2,
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      // The first tag laid again keeps its badge; one the list does not know
      // of is named without a line.
      {{.kind = TagEvent::kKnown, .row = 2, .uid = "04A1"},
       D::kKnownTag,
       "Tag 04A1 holds a badge of this list already (line 2): it is left as it is. Lay the "
       "next tag, or press Enter to write line 4 onto it.",
       2,
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      {{.kind = TagEvent::kKnown, .row = 2, .uid = "04FF"},
       D::kKnownTag,
       "Tag 04FF holds a badge of this list already: it is left",
       2,
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      {{.kind = TagEvent::kWaitNote, .note = scard::WaitNote::kHeld},
       D::kWaitNote,
       scard::WaitNoteText(scard::WaitNote::kHeld, kPcd0),
       2,
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      {{.kind = TagEvent::kNoUid, .sw = 0x6A81},
       D::kNoUid,
       "The tag on Virtual PCD 00 00 gives no UID (it answered 6A81): it is not written. Lay "
       "another tag.",
       2,
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}},
      // A failed row waits for the next tag.
      {Done(2, "04A2", Failed()),
       D::kBadge,
       "Line 4 (Lee  \xC2\xB7  Kim  \xC2\xB7  Crew) failed: " + left +
           " Lay another tag for it, Enter writes this one again, or Skip. Next: line 4, lay a new "
           "tag.",
       2,
       {S::kWritten, S::kBlank, S::kFailed, S::kCannot, S::kWaiting}},
      // An event for no row of the list changes nothing.
      {Done(9, "04A9", Written()),
       D::kBadge,
       "",
       2,
       {S::kWritten, S::kBlank, S::kFailed, S::kCannot, S::kWaiting}},
      {Done(2, "04A3", Written()),
       D::kBadge,
       "",
       4,
       {S::kWritten, S::kBlank, S::kWritten, S::kCannot, S::kWaiting}},
      {Done(4, "04A4", Written(false)),
       D::kBadge,
       "Line 6 (Bo  \xC2\xB7  Ode  \xC2\xB7  Guest) written on tag 04A4. Every row is done.",
       -1,
       {S::kWritten, S::kBlank, S::kWritten, S::kCannot, S::kWritten}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(&s - steps));
    const size_t before = view.statuses.size();
    Tell(s.event);
    EXPECT_EQ(view.Last().code, s.code);
    if (s.event.row == 9) {
      EXPECT_EQ(view.statuses.size(), before);
    }
    if (!s.says.empty()) {
      EXPECT_EQ(view.Says().substr(0, s.says.size()), s.says);
    }
    EXPECT_EQ(Armed(), s.armed);
    EXPECT_EQ(States(), s.states);
  }
  // Shown: the done row as written, the counts, nothing left to write.
  EXPECT_EQ(view.rows[4].stateText, "written (04A4)");
  EXPECT_FALSE(view.rows[4].editable);
  EXPECT_EQ(view.progress.current, -1);
  // Not "All done.": a row waits for an edit.
  EXPECT_EQ(NextText(view.progress), "1 row cannot be written as it stands: edit it with F2.");
  EXPECT_EQ(CountsText(view.progress.counts),
            "3 written, 0 failed, 0 skipped, 0 waiting, 1 cannot be written");
  EXPECT_FALSE(view.progress.canWrite);
  EXPECT_TRUE(view.progress.canExport);
  // Each badge in the log, in the log's words, the closest forms named.
  const std::string zoe = "Zo\xC3\xAB", lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";
  EXPECT_EQ(Untimed(Slurp(log)),
            desk::CsvRow({kPcd0, "04A1", zoe, lodz, "Staff",
                          "written and verified (" + std::string(kZoeNotes) + ")"}) +
                desk::CsvRow({kPcd0, "04A2", "Lee", "Kim", "Crew", "failed: " + left}) +
                desk::CsvRow({kPcd0, "04A3", "Lee", "Kim", "Crew", "written and verified"}) +
                desk::CsvRow({kPcd0, "04A4", "Bo", "Ode", "Guest", "written"}));
}

// The user's moves: each step's status (kNone: as it was), the source's job
// and the current row.
TEST_F(DeskControl, EachIntentMovesTheDesk) {
  Open();
  struct Step {
    const char* what;
    std::function<void()> act;
    D code;
    int armed;  // the source's row, -1 for none
    bool now;   // the job writes the tag lying there
    bool wipe;  // and clears the rest of the tag
    int current;
  } steps[] = {
      {"Esc", [&] { desk->StopWaiting(); }, D::kNotWaiting, -1, false, false, 0},
      // Stopped: a badge still lands, and nothing more is waited for.
      {"done while stopped", [&] { Tell(Done(0, "04A1", Written())); }, D::kBadge, -1, false, false,
       2},
      {"skip", [&] { desk->Skip(); }, D::kBadge, -1, false, false, 4},
      {"back", [&] { desk->Back(); }, D::kBadge, -1, false, false, 2},
      {"retry, nothing selected",
       [&] {
         desk->SelectRow(-1);
         desk->Retry();
       },
       D::kRetryWhich, -1, false, false, 2},
      {"skip, select it, retry",
       [&] {
         desk->Skip();
         desk->SelectRow(2);
         desk->Retry();
       },
       D::kRetryWhich, -1, false, false, 2},
      {"Enter", [&] { desk->WriteNow(); }, D::kLayTag, 2, true, false, 2},
      {"Enter on another row",
       [&] {
         desk->SelectRow(4);
         desk->WriteNow();
       },
       D::kLayTag, 4, true, false, 4},
      {"wipe", [&] { desk->SetWipe(true); }, D::kLayTag, 4, false, true, 4},
      // The marked row, fixed, comes in its turn; the current one stays.
      {"edit the marked row",
       [&] {
         const std::string lines[3] = {"Al", "Kim Jr", "Crew"};
         desk->EditRow(3, lines);
       },
       D::kLayTag, 4, false, true, 4},
      // The current row edited into one that cannot be written: the source is
      // given the next badge, never the one that stood.
      {"edit the current row",
       [&] {
         const std::string lines[3] = {"Bo", "Ode, Jr", "Guest"};
         desk->EditRow(4, lines);
       },
       D::kCannotYet, 2, false, true, 2},
      {"edit a written row",
       [&] {
         const std::string lines[3] = {"Zoe", "Lodz", "Staff"};
         desk->EditRow(0, lines);
       },
       D::kNotChanged, 2, false, true, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(view.Last().code, s.code) << view.Says();
    EXPECT_EQ(Armed(), s.armed);
    if (s.armed >= 0) {
      EXPECT_EQ(sources.live->job->now, s.now);
      EXPECT_EQ(sources.live->job->wipe, s.wipe);
    }
    EXPECT_EQ(desk->model().current(), s.current);
  }
  EXPECT_EQ(view.Says(), "Not changed: line 2 is written already; Void it first.");
  // The written row the user typed over shows its lines again.
  EXPECT_EQ(view.rows[0].lines[0], "Zo\xC3\xAB");
  EXPECT_EQ(desk->model().rows()[3].state, S::kWaiting);
  EXPECT_EQ(desk->model().rows()[4].state, S::kCannot);

  // Another reader: a new source there, told of the tags written.
  desk->ChooseReader(1);
  EXPECT_EQ(sources.made, (std::vector<std::string>{kPcd0, kPcd1}));
  EXPECT_EQ(sources.live->known, std::set<std::string>{"04A1"});
  EXPECT_EQ(Armed(), 2);

  // Closed: no source any more, and an intent after it waits for none.
  desk->Close();
  EXPECT_EQ(sources.live, nullptr);
  desk->WriteNow();
  EXPECT_EQ(sources.made.size(), 2u);
}

// A list of more than three columns opens on the first three; other columns
// picked change every row and the badge waiting, until a row is written.
TEST_F(DeskControl, ColumnsPickedChangeTheBadgeUntilARowIsWritten) {
  struct ColumnsView : FakeView {
    void ShowColumns(const std::vector<std::string>& n, const int p[3]) override {
      names = n;
      picked = {p[0], p[1], p[2]};
    }
    std::vector<std::string> names;
    std::vector<int> picked;
  } shown;
  std::ofstream(list, std::ios::binary) << "Id,First,,Role,Mail\n1,Ann,Lee,Crew,a@x\n2,Bo,Ode,"
                                           "Guest,b@x,extra\n";
  OpenByHeader(shown);
  EXPECT_EQ(shown.names,
            (std::vector<std::string>{"Id", "First", "Column 3", "Role", "Mail", "Column 6"}));
  EXPECT_EQ(shown.picked, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(shown.progress.canPick);
  EXPECT_EQ(shown.progress.next, "1  \xC2\xB7  Ann  \xC2\xB7  Lee");

  const int picked[3] = {1, 2, 3};
  desk->PickColumns(picked);
  EXPECT_EQ(shown.picked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(shown.progress.next, "Ann  \xC2\xB7  Lee  \xC2\xB7  Crew");
  EXPECT_EQ(shown.rows[1].lines[2], "Guest");
  ASSERT_NE(sources.live, nullptr);
  ASSERT_TRUE(sources.live->job.has_value());
  EXPECT_EQ(sources.live->job->pages, badge::BadgePages("Ann", "Lee", "Crew"));

  // Not while a tag is being written, nor once a row is written.
  sources.live->sink({.kind = TagEvent::kWriting, .row = 0, .uid = "04A1"});
  queue.RunAll();
  EXPECT_FALSE(shown.progress.canPick);
  const int first[3] = {0, 1, 2};
  desk->PickColumns(first);
  EXPECT_EQ(shown.picked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(StatusText(shown.Last()),
            "Not changed: a tag is being written, so the columns stay as they are.");
  sources.live->sink(Done(0, "04A1", Written()));
  queue.RunAll();
  EXPECT_FALSE(shown.progress.canPick);
  desk->PickColumns(first);
  EXPECT_EQ(StatusText(shown.Last()),
            "Not changed: a row is written already, so the columns stay as they are.");
  EXPECT_EQ(desk->model().rows()[1].lines[0], "Bo");
  desk.reset();
}

TEST_F(DeskControl, TheRowsToDoAgainGoWhereTheUserSays) {
  Open();
  Tell(Done(0, "04A1", Failed()));
  ASSERT_TRUE(view.progress.canExport);
  struct Case {
    std::string answer;
    std::string says;  // "" when nothing is said
  } cases[] = {
      {dir + "/again.csv", "The rows to do again are in " + dir + "/again.csv."},
      {"", ""},  // not asked after all
      {dir + "/none/again.csv", "Not exported: " + dir +
                                    "/none/again.csv could not be written (No such file or "
                                    "directory)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    view.statuses.clear();
    desk->ExportFailed();
    ASSERT_EQ(view.asked.size(), static_cast<size_t>(&c - cases + 1));
    EXPECT_EQ(view.asked.back(),
              std::make_pair(DeskQuestion::kExportPath, dir + "/attendees-failed.csv"));
    view.pending(c.answer);
    EXPECT_EQ(view.statuses.empty() ? "" : view.Says(), c.says);
  }
  // For a spreadsheet: a BOM, CRLF, and why in a last column, in the table's words.
  EXPECT_EQ(Slurp(dir + "/again.csv"),
            "\xEF\xBB\xBFRole,Last,First,Reason\r\n"
            "Staff,\xC5\x81\xC3\xB3\x64\xC5\xBA,Zo\xC3\xAB,failed: " +
                badge::FailureText(Failed()) +
                "\r\nCrew,\"Kim, Jr\",Al,\"cannot be written: Column 2 holds a comma, and on the "
                "tag a comma separates the badge's lines: it would read as another line. Nothing "
                "was written.\"\r\n");
}

// A reopened desk takes what the log kept: written rows (verified or not)
// stay written, a failed one is written again, and the source knows the
// tags written.
TEST_F(DeskControl, AReopenTakesWhatTheLogKept) {
  struct Case {
    std::string log;
    std::vector<S> states;
    std::set<std::string> known;
    int armed;
    std::string says;  // the status once open
  } cases[] = {
      {"2024-05-01T10:00:00+0200,Virtual PCD 00 00,04A1,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,"
       "Staff,written and verified (column 1: \xC3\xAB as e.)\n"
       "2024-05-01T10:00:09+0200,Virtual PCD 00 00,04A2,Lee,Kim,Crew,failed: the tag left\n"
       "2024-05-01T10:00:19+0200,Virtual PCD 00 00,04A3,Bo,Ode,Guest,written\n",
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWritten},
       {"04A1", "04A3"},
       2,
       "Lay a tag on Virtual PCD 00 00 for line 4: Lee  \xC2\xB7  Kim  \xC2\xB7  Crew"},
      {"t,r,04A1,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,written and verified\n"
       "t,r,04A2,Lee,Kim,Crew,written and verified\n"
       "t,r,04A3,Bo,Ode,Guest,written and verified\n",
       {S::kWritten, S::kBlank, S::kWritten, S::kCannot, S::kWritten},
       {"04A1", "04A2", "04A3"},
       -1,
       "3 rows were taken up from before. 1 row cannot be written as it "
       "stands; edit it with F2. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::ofstream(log, std::ios::binary) << c.log;
    remove((dir + "/attendees-log-journal.csv").c_str());  // a log from before the journal
    sources = {};
    view = {};
    Open();
    EXPECT_EQ(States(), c.states);
    ASSERT_NE(sources.live, nullptr);
    EXPECT_EQ(sources.live->known, c.known);
    EXPECT_EQ(Armed(), c.armed);
    EXPECT_EQ(view.Says(), c.says);
    EXPECT_EQ(view.list, "attendees.csv");
    EXPECT_EQ(view.store, "Log: attendees-log.csv");
    EXPECT_EQ(view.total, 5);
    EXPECT_EQ(view.lastShown.size(), 5u);  // every row, once
  }
  EXPECT_EQ(view.rows[0].stateText, "written and verified (04A1)");
}

// A store that cannot keep a badge stops the desk, with words that stay;
// a log row that cannot be read is named and the others are kept.
TEST_F(DeskControl, AStoreThatCannotKeepStopsTheDeskAndABadLogRowIsLeftOut) {
  Open("", dir + "/none/log.csv");
  const int armed = sources.live->arms;
  Tell(Done(0, "04A1", Written()));
  EXPECT_EQ(view.Last().logged, false);
  EXPECT_EQ(view.Says(),
            "Line 2 (Zo\xC3\xAB  \xC2\xB7  \xC5\x81\xC3\xB3\x64\xC5\xBA  \xC2\xB7  Staff) written "
            "and verified on tag 04A1, but the desk could not keep it: " +
                dir +
                "/none/log-journal.csv cannot be opened (No such file or directory). No tag is "
                "written until it can; fix that, then press Enter.");
  EXPECT_EQ(sources.live->arms, armed);  // nothing more is armed
  EXPECT_FALSE(sources.live->job.has_value());

  std::ofstream(log, std::ios::binary) << "t,r,04A1,\"Zo\n"  // a quote never closed
                                          "t,r,04A3,Bo,Ode,Guest,written\n";
  view = {};
  Open();
  ASSERT_FALSE(view.statuses.empty());
  EXPECT_EQ(States()[4], S::kWritten);
  EXPECT_NE(view.Says().find("1 entry of the log could not be read and was left out: line 1 of " +
                             log + " (a quoted field is not closed)"),
            std::string::npos)
      << view.Says();
}

// Closing: the source stops first; an event posted but not yet taken finds
// no controller and no view, yet a badge it tells of still reaches the log,
// as does one the source finished while it was stopping. An answer that
// comes too late does nothing.
TEST_F(DeskControl, NothingReachesAGoneDeskButItsBadgesReachTheLog) {
  Open();
  sources.live->sink(Done(0, "04A1", Written()));  // posted, not taken
  sources.live->last = Done(2, "04A2", Written());
  desk->ExportFailed();
  const size_t said = view.statuses.size();
  ASSERT_EQ(queue.Waiting(), 1u);
  desk.reset();
  EXPECT_EQ(sources.live, nullptr);
  queue.RunAll();
  view.pending(dir + "/late.csv");
  EXPECT_EQ(view.statuses.size(), said);
  EXPECT_FALSE(std::ifstream(dir + "/late.csv").good());
  const std::string logged = Untimed(Slurp(log));
  EXPECT_NE(logged.find(",04A1,Zo\xC3\xAB,"), std::string::npos) << logged;
  EXPECT_NE(logged.find(",04A2,Lee,Kim,Crew,written and verified\n"), std::string::npos) << logged;
}

// The log's columns and words: what Record writes, and what Recall takes
// back as written, from the desk and from corvane-cli alike.
TEST(AuditLogStore, KeepsTheColumnsAndTheWords) {
  char tmpl[] = "/tmp/corvane-desk-log-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/log.csv";
  desk::AuditLog store(file);
  EXPECT_EQ(store.Where(), file);
  struct Case {
    S state;
    bool verified;
    std::string reason, notes, lines[3];
    std::string row;  // as logged, after the time
  } cases[] = {
      {S::kWritten,
       true,
       "",
       "",
       {"Ann", "Lee", "Crew"},
       "pcd,04A1,Ann,Lee,Crew,written and verified"},
      {S::kWritten,
       false,
       "",
       "column 1: \xC3\xAB as e.",
       {"Zo\xC3\xAB", "", ""},
       "pcd,04A1,Zo\xC3\xAB,,,written (column 1: \xC3\xAB as e.)"},
      {S::kFailed,
       false,
       "the tag left, page 5",
       "",
       {"=1+2", "a\tb", "x"},
       "pcd,04A1,'=1+2,aU+0009b,x,\"failed: the tag left, page 5\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    remove(file.c_str());
    desk::DeskRow row;
    row.state = c.state;
    row.verified = c.verified;
    row.reason = c.reason;
    row.notes = c.notes;
    row.uid = "04A1";
    for (int k = 0; k < 3; ++k) row.lines[k] = c.lines[k];
    ASSERT_TRUE(store.Record("pcd", row));
    EXPECT_EQ(Untimed(Slurp(file)), c.row + "\n");
  }
  struct Back {
    std::string outcome;
    bool written, verified;
  } backs[] = {
      {"written and verified", true, true},
      {"written and verified (column 1: \xC3\xAB as e.)", true, true},
      {"written", true, false},
      {"written (column 1: \xC3\xAB as e.)", true, false},
      {"failed: written badly", false, false},
      {"Badge written and verified: 4 page(s) from page 4", false, false},  // corvane-cli write
  };
  std::string text;
  for (const Back& b : backs) text += desk::CsvRow({"t", "pcd", "04A1", "a", "b", "c", b.outcome});
  std::ofstream(file, std::ios::binary) << text;
  std::vector<desk::Recorded> recorded;
  std::vector<std::string> skipped;
  std::string why;
  ASSERT_TRUE(store.Recall(&recorded, &skipped, &why)) << why;
  EXPECT_TRUE(skipped.empty());
  ASSERT_EQ(recorded.size(), std::size(backs));
  for (size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(backs[i].outcome);
    EXPECT_EQ(recorded[i].written, backs[i].written);
    EXPECT_EQ(recorded[i].verified, backs[i].verified);
    EXPECT_EQ(recorded[i].lines[1], "b");
  }
  EXPECT_EQ(desk::LogCell("=1+2"), "'=1+2");
  ASSERT_EQ(system(("rm -rf " + std::string(tmpl)).c_str()), 0);
}

// The status line's words, made in one place from a code and its arguments.
TEST(DeskWords, EachStatusInWords) {
  using Next = Status::Next;
  struct Case {
    Status status;
    std::string says;
  } cases[] = {
      {{}, ""},
      {{.code = D::kOpened, .before = 1, .cannot = 2},
       "1 row was taken up from before. 2 rows cannot be written as it stands; edit it with F2. "},
      {{.code = D::kOpened, .before = 2, .notes = "line 3 of j.csv (x)", .skipped = 1},
       "2 rows were taken up from before. 1 entry of the log could not be read and was left out: "
       "line 3 of j.csv (x). "},
      {{.code = D::kLayTag, .line = 4, .now = true, .name = "Ann", .reader = "pcd", .notes = "n."},
       "Lay a tag on pcd for line 4: Ann (the tag lying there is written). n."},
      {{.code = D::kWriting, .uid = "04A1"}, "Writing  onto tag 04A1..."},
      {{.code = D::kBadge,
        .line = 4,
        .nextLine = 6,
        .logged = false,
        .state = S::kFailed,
        .next = Next::kLine,
        .uid = "04A1",
        .name = "A\tB",
        .reason = "the tag left",
        .place = "log.csv",
        .other = "log.csv cannot be written (No space left on device)"},
       "Line 4 (AU+0009B) failed: the tag left, but the desk could not keep it: log.csv cannot be "
       "written (No space left on device). No tag is written until it can; fix that, then press "
       "Enter."},
      {{.code = D::kReadOnly, .name = "the desk of process 7 on h", .place = "l.csv"},
       "The list is open at the desk of process 7 on h (l.csv): this desk only shows it and writes "
       "no tag. Close the other desk and open the list again here."},
      {{.code = D::kWrittenAlready, .line = 3, .uid = "04A1"},
       "Line 3 is written already (tag 04A1). To write it again, Void it first (Alt+V)."},
      {{.code = D::kVoided, .line = 3, .uid = "04A1"},
       "Line 3 is void: tag 04A1 no longer counts as its badge, and the line waits to be written "
       "again."},
      {{.code = D::kWriteOverQuestion,
        .line = 5,
        .heldLine = 3,
        .uid = "04A1",
        .name = "Ann",
        .other = "Bo"},
       "Tag 04A1 holds the badge of Ann (line 3). Write Bo (line 5) over it? Line 3 then waits to "
       "be written again."},
      {{.code = D::kWriteOverQuestion, .line = 5, .uid = "04A1", .other = "Bo"},
       "Tag 04A1 holds a badge of this list. Write Bo (line 5) over it?"},
      {{.code = D::kBadge,
        .line = 4,
        .verified = true,
        .state = S::kWritten,
        .next = Next::kNone,
        .uid = "04A1",
        .name = "Ann"},
       "Line 4 (Ann) written and verified on tag 04A1. Every row is done."},
      {{.code = D::kBadge, .line = 4, .state = S::kWritten, .next = Next::kStopped, .uid = "04A1"},
       "Line 4 () written on tag 04A1."},
      {{.code = D::kNotChanged, .reason = "line 2 is written already"},
       "Not changed: line 2 is written already."},
      {{.code = D::kCannotYet, .line = 5, .reason = "column 2 holds a comma"},
       "Line 5 cannot be written yet: column 2 holds a comma"},
      {{.code = D::kNotWaiting},
       "Not waiting for a tag. Enter writes the next badge onto the tag on the reader."},
      {{.code = D::kRetryWhich}, "Retry takes a row that is not written: select it first."},
      {{.code = D::kExported, .place = "/x/a.csv"}, "The rows to do again are in /x/a.csv."},
      {{.code = D::kNotExported, .reason = "no room"}, "Not exported: no room."},
      {{.code = D::kLogUnreadable, .reason = "cannot read l.csv"},
       "The log cannot be read: cannot read l.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.status), c.says);
  desk::DeskCounts counts{.rows = 5, .written = 3, .failed = 1, .cannot = 1};
  EXPECT_EQ(TitleText(), "Badge desk");
  EXPECT_EQ(TitleText("a\tb.csv", &counts), "Badge desk - aU+0009b.csv - 3 of 4 written");
  EXPECT_EQ(PlaceText("a.csv", StoreText("a-log.csv", false)), "List: a.csv   Log: a-log.csv");
  EXPECT_EQ(NextText({.counts = counts}), "(none chosen)");
  EXPECT_EQ(CountsText({.rows = 4, .written = 1, .waiting = 2, .writing = 1}),
            "1 written, 0 failed, 0 skipped, 2 waiting, 1 being written at other desks");
  // The headline says "All done." only when every badge is on a tag.
  const std::pair<desk::DeskCounts, std::string> heads[] = {
      {{.rows = 2, .written = 2}, "All done."},
      {{.rows = 2, .cannot = 2},
       "2 rows cannot be written as they stand: edit them with F2, or pick other columns."},
      {{}, "The list has no badge to write."},
      {{.rows = 3, .written = 1, .skipped = 2},
       "Nothing left to write: 2 skipped (Retry takes a skipped row)."},
      {{.rows = 4, .written = 1, .skipped = 1, .writing = 2},
       "Nothing left to write here: 2 rows are being written at other desks, 1 skipped."},
  };
  for (const auto& [c, says] : heads) EXPECT_EQ(NextText({.counts = c}), says);
  EXPECT_EQ(QuestionText(DeskQuestion::kExportPath), "Export the rows to do again");
}

// A tag that holds a badge of the list is written over only on the user's
// word: Keep (the default) leaves it, Write over voids the row it held and
// writes the one asked for; the log and a reopen both know.
TEST_F(DeskControl, ABadgeOfTheListIsWrittenOverOnlyOnTheUsersWord) {
  Open();
  Tell(Done(0, "04A1", Written()));
  ASSERT_EQ(Armed(), 2);
  const TagEvent known{.kind = TagEvent::kKnown, .row = 2, .uid = "04A1", .now = true};
  Tell(known);
  ASSERT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(view.asked.back(),
            std::make_pair(DeskQuestion::kWriteOver,
                           "Tag 04A1 holds the badge of " + std::string(kZoe) +
                               " (line 2). Write Lee  \xC2\xB7  Kim  \xC2\xB7  Crew (line 4) over "
                               "it? Line 2 then waits to be written again."));
  view.pending("");
  EXPECT_EQ(view.Says(), "Tag 04A1 is left as it is. Lay a new tag.");
  EXPECT_EQ(States()[0], S::kWritten);
  EXPECT_TRUE(sources.live->job->over.empty());

  Tell(known);
  view.pending("over");
  EXPECT_EQ(States()[0], S::kWaiting);
  ASSERT_EQ(Armed(), 2);
  EXPECT_TRUE(sources.live->job->now);
  EXPECT_EQ(sources.live->job->over, "04A1");
  Tell(Done(2, "04A1", Written()));
  EXPECT_EQ(States()[2], S::kWritten);
  EXPECT_TRUE(sources.live->job->over.empty());  // once only
  const std::string logged = Untimed(Slurp(log));
  EXPECT_NE(logged.find("04A1,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,void\n"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("04A1,Lee,Kim,Crew,written and verified\n"), std::string::npos) << logged;

  desk.reset();
  sources = {};
  Open();
  EXPECT_EQ(States(),
            (std::vector<S>{S::kWaiting, S::kBlank, S::kWritten, S::kCannot, S::kWaiting}));
  EXPECT_EQ(desk->model().rows()[2].uid, "04A1");
  EXPECT_EQ(sources.live->known, (std::set<std::string>{"04A1"}));
}

// Back, Skip, Select and Retry never change a written row; Void does, on
// purpose, and says so.
TEST_F(DeskControl, AWrittenRowChangesOnlyByVoid) {
  Open();
  Tell(Done(0, "04A1", Written()));
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<S> states;
    std::string says;
  } cases[] = {
      {"Enter on a written row",
       [&] {
         desk->SelectRow(0);
         desk->WriteNow();
       },
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting},
       "Line 2 is written already (tag 04A1). To write it again, Void it first (Alt+V)."},
      {"Retry on a written row",
       [&] { desk->Retry(); },
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting},
       "Line 2 is written already (tag 04A1). To write it again, Void it first (Alt+V)."},
      {"Back has nothing before line 4 to write",
       [&] { desk->Back(); },
       {S::kWritten, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting},
       ""},
      {"Skip takes the current row only",
       [&] { desk->Skip(); },
       {S::kWritten, S::kBlank, S::kSkipped, S::kCannot, S::kWaiting},
       ""},
      {"Void on a row not written",
       [&] {
         desk->SelectRow(2);
         desk->Void();
       },
       {S::kWritten, S::kBlank, S::kSkipped, S::kCannot, S::kWaiting},
       "Void takes a written row: select it first."},
      {"Void on the written row",
       [&] {
         desk->SelectRow(0);
         desk->Void();
       },
       {S::kWaiting, S::kBlank, S::kSkipped, S::kCannot, S::kWaiting},
       "Line 2 is void: tag 04A1 no longer counts as its badge, and the line waits to be written "
       "again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.statuses.clear();
    c.act();
    queue.RunAll();
    EXPECT_EQ(States(), c.states);
    if (!c.says.empty()) {
      EXPECT_EQ(view.Says(), c.says);
    }
  }
  EXPECT_NE(Untimed(Slurp(log)).find("04A1,Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,void\n"),
            std::string::npos);
}

// A reopen restores every row as its last change left it: an edit, a skip,
// a badge, and a write cut off after its claim, even when rows were added
// to the list meanwhile. Journal lines that cannot be read are named.
TEST_F(DeskControl, AReopenRestoresEditsSkipsAndACutOffWrite) {
  Open();
  const std::string edited[3] = {"Al", "Kim Jr", "Crew \\ Ops"};
  desk->EditRow(3, edited);
  desk->Skip();  // line 2
  Tell(Done(2, "04A2", Written()));
  ASSERT_EQ(Armed(), 3);
  std::string why;
  ASSERT_TRUE(sources.live->job->claim("04A9", &why)) << why;  // then the desk is killed
  desk.reset();
  sources = {};

  // A row added at the top; a journal line spoilt and one cut off.
  std::ofstream(list, std::ios::binary)
      << "Role;Last;First\r\nStaff;New;Person\r\n"
      << std::string(kList).substr(strlen("\xEF\xBB\xBFRole;Last;First\r\n"));
  const std::string journal = dir + "/attendees-log-journal.csv";
  std::ofstream(journal, std::ios::app | std::ios::binary) << "corvane-journal-1,t,row,x\n"
                                                           << "corvane-journal-1,t,row,2";
  Open();
  EXPECT_EQ(States(), (std::vector<S>{S::kWaiting, S::kSkipped, S::kBlank, S::kWritten, S::kFailed,
                                      S::kWaiting}));
  const desk::DeskRow& al = desk->model().rows()[4];
  for (int k = 0; k < 3; ++k) EXPECT_EQ(al.lines[k], edited[k]);
  EXPECT_EQ(al.reason, "the desk stopped while writing it onto tag 04A9");
  EXPECT_EQ(desk->model().current(), 4);  // written again first
  EXPECT_EQ(desk->model().rows()[3].uid, "04A2");
  EXPECT_NE(view.Says().find("1 entry of the log could not be read and was left out: line "),
            std::string::npos)
      << view.Says();
  EXPECT_NE(view.Says().find("(a cell is missing)"), std::string::npos) << view.Says();
}

// Two copies of one row, one written and one skipped, stay two when a row is
// added above them: at that reopen, at the next, and once a third copy came.
TEST_F(DeskControl, CopiesOfARowStayApartAcrossReopensOfAChangedList) {
  const std::string bob = "Staff;Smith;Bob\r\n";
  std::ofstream(list, std::ios::binary) << "Role;Last;First\r\n" << bob << bob;
  Open();
  Tell(Done(0, "04B1", Written()));
  ASSERT_EQ(Armed(), 1);
  desk->Skip();
  desk.reset();
  sources = {};

  std::ofstream(list, std::ios::binary) << "Role;Last;First\r\nGuest;Ode;Bo\r\n" << bob << bob;
  const std::vector<S> moved = {S::kWaiting, S::kWritten, S::kSkipped};
  for (int reopen = 0; reopen < 2; ++reopen) {
    SCOPED_TRACE(reopen);
    Open();
    EXPECT_EQ(States(), moved);
    EXPECT_EQ(desk->model().rows()[1].uid, "04B1");
    desk.reset();
    sources = {};
  }
  std::ofstream(list, std::ios::app | std::ios::binary) << bob;
  Open();
  EXPECT_EQ(States(), (std::vector<S>{S::kWaiting, S::kWritten, S::kSkipped, S::kWaiting}));
  EXPECT_EQ(view.Says().find("no longer"), std::string::npos) << view.Says();
}

// Columns chosen in the window come back with a reopen once a badge was
// written with them: the next badges get the same columns, not the first
// three (a mail address on line 1).
TEST_F(DeskControl, AReopenWritesWithTheColumnsTheBadgesWereWrittenWith) {
  std::ofstream(list, std::ios::binary) << "Mail;First;Last;Role\r\na@x;Ann;Lee;Staff\r\n"
                                        << "b@x;Bo;Ode;Crew\r\n";
  OpenByHeader(view);
  EXPECT_EQ(desk->model().rows()[0].lines[0], "a@x");
  const int columns[3] = {1, 2, 3};
  desk->PickColumns(columns);
  queue.RunAll();
  Tell(Done(0, "04C1", Written()));
  desk.reset();
  sources = {};

  OpenByHeader(view);
  EXPECT_EQ(States(), (std::vector<S>{S::kWritten, S::kWaiting}));
  const desk::DeskRow& next = desk->model().rows()[1];
  EXPECT_EQ(next.lines[0] + "|" + next.lines[1] + "|" + next.lines[2], "Bo|Ode|Crew");
  EXPECT_TRUE(std::equal(columns, columns + 3, desk->model().picked()));
}

// One desk per list on a machine: a second one shows the list, names the
// desk that has it and writes nothing; once the first closes, it can.
TEST_F(DeskControl, ASecondDeskOnTheListOnlyShowsIt) {
  Open();
  FakeView other;
  Sources theirs;
  DeskController::Parts p = Parts();
  p.source = theirs.Maker();
  auto second = std::make_unique<DeskController>(other, std::move(p));
  DeskOptions o;
  o.list = list;
  o.read.columns = {"First", "Last", "Role"};
  std::string why;
  ASSERT_TRUE(second->Open(o, &why)) << why;
  ASSERT_TRUE(queue.RunUntil([&] { return !second->Listing(); }));
  EXPECT_EQ(other.Last().code, D::kReadOnly);
  EXPECT_NE(
      other.Says().find("The list is open at the desk of process " + std::to_string(getpid())),
      std::string::npos)
      << other.Says();
  EXPECT_TRUE(theirs.made.empty());  // no tag source: nothing is written
  second->Skip();
  second->WriteNow();
  EXPECT_EQ(second->model().rows()[0].state, S::kWaiting);
  EXPECT_FALSE(other.rows.empty() || other.rows[0].editable);

  second.reset();
  desk.reset();
  FakeView third;
  Sources mine;
  p = Parts();
  p.source = mine.Maker();
  second = std::make_unique<DeskController>(third, std::move(p));
  ASSERT_TRUE(second->Open(o, &why)) << why;
  ASSERT_TRUE(queue.RunUntil([&] { return !second->Listing(); }));
  EXPECT_EQ(mine.made.size(), 1u);
}

// No tag is written that the store cannot keep: the claim fails, the desk
// stops with words that stay, and Enter tries again once it can.
TEST_F(DeskControl, NoTagIsWrittenThatTheStoreCannotClaim) {
  Open();
  const std::string journal = dir + "/attendees-log-journal.csv";
  ASSERT_EQ(mkdir(journal.c_str(), 0755), 0);  // the journal cannot be opened for writing
  std::string why;
  ASSERT_FALSE(sources.live->job->claim("04A1", &why));
  EXPECT_EQ(why, journal + " cannot be opened (Is a directory)");
  Tell({.kind = TagEvent::kUnclaimed, .row = 0, .uid = "04A1", .why = why});
  EXPECT_EQ(view.Says(), "No tag is written: the desk cannot keep what it writes (" + why +
                             "). Fix that, then press Enter.");
  EXPECT_EQ(Armed(), -1);
  ASSERT_EQ(rmdir(journal.c_str()), 0);
  desk->WriteNow();
  ASSERT_EQ(Armed(), 0);
  EXPECT_TRUE(sources.live->job->claim("04A1", &why)) << why;
}

// A find shows the rows it matched and says how many; Enter on one makes it
// the next badge (armed for the next new tag), a written one is refused,
// and Check in marks a row that needs no tag.
TEST_F(DeskControl, AFoundRowIsTheNextBadge) {
  Open();
  desk->Find("ODE");
  EXPECT_EQ(view.found, (std::vector<int>{4}));
  EXPECT_EQ(view.Says(),
            "1 row holds \"ODE\"; the first is line 6. Enter makes the selected one "
            "the next badge.");
  desk->Find("lodz");
  EXPECT_EQ(view.found, (std::vector<int>{0}));
  desk->Find("nobody");
  EXPECT_TRUE(view.found.empty());
  EXPECT_EQ(view.Says(), "No row holds \"nobody\".");

  desk->TakeRow(4);
  EXPECT_EQ(Armed(), 4);
  EXPECT_FALSE(sources.live->job->now);  // the next new tag, not the one lying there
  EXPECT_TRUE(view.Last().code == D::kLayTag);
  Tell(Done(4, "04A1", Written()));
  EXPECT_EQ(Armed(), 0);  // back to list order
  desk->TakeRow(4);
  EXPECT_EQ(view.Says(),
            "Line 6 is written already (tag 04A1). To write it again, Void it first "
            "(Alt+V).");
  desk->SelectRow(0);
  desk->CheckIn();
  EXPECT_EQ(States()[0], S::kCheckedIn);
  EXPECT_EQ(view.Says(), "Line 2 is checked in without a tag.");
  EXPECT_EQ(Armed(), 2);
}

// With a key column, a reopen knows rows by it: the list re-sorted and a
// name corrected in the spreadsheet, the written row stays written. A key
// that is missing or not unique is refused by its lines.
TEST_F(DeskControl, AKeyColumnNamesRowsAcrossAReorderedList) {
  auto open = [&](const std::string& text, std::string* why) {
    std::ofstream(list, std::ios::binary) << text;
    desk = std::make_unique<DeskController>(view, Parts());
    DeskOptions o;
    o.list = list;
    o.read.header = true;
    o.id = "Ticket";
    const bool ok = desk->Open(o, why);
    queue.RunUntil([&] { return !desk->Listing(); });
    return ok;
  };
  std::string why;
  ASSERT_TRUE(open("First,Last,Role,Ticket\nAnn,Lee,Crew,T1\nBo,Ode,Guest,T2\n", &why)) << why;
  Tell(Done(1, "04B0", Written()));  // Bo
  desk.reset();
  sources = {};
  ASSERT_TRUE(open("First,Last,Role,Ticket\nBob,Ode,Guest,T2\nAnn,Lee,Crew,T1\n", &why)) << why;
  EXPECT_EQ(States(), (std::vector<S>{S::kWritten, S::kWaiting}));
  EXPECT_EQ(desk->model().rows()[0].uid, "04B0");
  EXPECT_EQ(desk->model().rows()[0].lines[0], "Bo");  // the badge as written
  desk.reset();

  struct Case {
    std::string text, why;
  } cases[] = {
      {"First,Last,Role,Ticket\nAnn,Lee,Crew,T1\nBo,Ode,Guest,T1\n",
       "lines 2 and 3 have the same Ticket \"T1\"; --id needs a column that names each row once"},
      {"First,Last,Role,Ticket\nAnn,Lee,Crew,\n",
       "line 2 has no Ticket, the column that names "
       "each row (--id)"},
      {"First,Last,Role\nAnn,Lee,Crew\n", "--id Ticket names no column of the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    why.clear();
    EXPECT_FALSE(open(c.text, &why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace

// One rule inks the rows in the Qt and the Win32 table.
TEST(DeskWords, EachStateHasItsInkOnALightAndADarkBase) {
  const uint32_t white = 0xFFFFFF, black = 0x000000, grey = 0x202020, light = 0xE0E0E0;
  struct Case {
    RowState state;
    bool dark;
    uint32_t base, text, ink;
  } cases[] = {
      {RowState::kFailed, false, white, black, 0xAA0000},
      {RowState::kCannot, true, grey, light, 0xFF8A80},
      {RowState::kWritten, false, white, black, 0x006E00},
      {RowState::kWritten, true, grey, light, 0x78DC78},
      // Faint: the text over the base in 160 parts of 256.
      {RowState::kBlank, false, white, black, 0x5F5F5F},
      {RowState::kCheckedIn, true, grey, light, 0x989898},
      {RowState::kWaiting, false, white, 0x123456, 0x123456},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desk::RowInk(c.state, c.dark, c.base, c.text), c.ink)
        << static_cast<int>(c.state) << (c.dark ? " on dark" : " on light");
}
