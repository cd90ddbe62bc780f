// The badge desk's rows and moves, without a window or a reader.
#include "desk/desk_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/audit_log.h"
#include "desk/desk_text.h"
#include "desk/journal.h"

namespace {

using desk::DeskModel;
using desk::RowState;

// A spreadsheet's export as a desk meets it: a BOM, ';', CRLF, the columns in
// another order than the badge's, a blank row, a row that cannot be written
// and a name that needs its closest form.
const char kList[] =
    "\xEF\xBB\xBFRole;Last;First\r\n"
    "Staff;\xC5\x81\xC3\xB3\x64\xC5\xBA;Zo\xC3\xAB\r\n"
    ";;\r\n"
    "Crew;Kim;Lee\r\n"
    "Crew;a very long surname indeed;Al\r\n"
    "Guest;Ode;Bo\r\n";

desk::ListOptions Columns() {
  desk::ListOptions o;
  o.columns = {"First", "Last", "Role"};
  return o;
}

desk::ListOptions Header() {
  desk::ListOptions o;
  o.header = true;
  return o;
}

std::vector<RowState> States(const DeskModel& m) {
  std::vector<RowState> s;
  for (const auto& r : m.rows()) s.push_back(r.state);
  return s;
}

TEST(DeskModel, RowsAreMarkedBeforeTheStartAndTheDeskMovesOn) {
  DeskModel m;
  std::string why;
  ASSERT_TRUE(m.LoadBytes(kList, Columns(), &why)) << why;
  using S = RowState;
  EXPECT_EQ(States(m),
            (std::vector<S>{S::kWaiting, S::kBlank, S::kWaiting, S::kCannot, S::kWaiting}));
  EXPECT_EQ(m.rows()[0].line, 2);
  EXPECT_EQ(m.rows()[0].lines[0], "Zo\xC3\xAB");
  EXPECT_EQ(m.rows()[0].notes,
            "column 1: \xC3\xAB as e. column 2: \xC5\x81 as L, \xC3\xB3 as o, \xC5\xBA as z.");
  EXPECT_EQ(m.rows()[3].reason, "column 2 has 26 characters; at most 22 fit");
  EXPECT_EQ(m.current(), 0);
  std::string ansi[3];
  std::vector<std::string> pages;
  ASSERT_TRUE(m.Badge(ansi, &pages));
  EXPECT_EQ(ansi[0] + "," + ansi[1] + "," + ansi[2], "Zoe,Lodz,Staff");

  m.Written(0, "04A1", true);
  EXPECT_EQ(m.current(), 2);  // past the blank row
  m.Failed(2, "04A2", "the tag left the reader");
  EXPECT_EQ(m.current(), 2);  // the next tag is this attendee's again
  EXPECT_TRUE(m.Skip());
  EXPECT_EQ(m.current(), 4);  // past the row that cannot be written
  EXPECT_TRUE(m.Back());
  EXPECT_EQ(m.current(), 2);
  EXPECT_EQ(m.rows()[2].state, S::kWaiting);
  m.Written(2, "04A3", true);
  EXPECT_EQ(m.current(), 4);
  m.Written(4, "04A4", false);
  EXPECT_EQ(m.current(), -1);
  const desk::DeskCounts c = m.Counts();
  EXPECT_EQ(c.rows, 4);
  EXPECT_EQ(c.written, 3);
  EXPECT_EQ(c.cannot, 1);
  EXPECT_EQ(m.RowOfUid("04A3"), 2);
  EXPECT_EQ(m.WrittenUids(), (std::set<std::string>{"04A1", "04A3", "04A4"}));
}

TEST(DeskModel, EditingMakesARowWritableAndAWrittenOneStaysAsItIs) {
  DeskModel m;
  std::string why;
  ASSERT_TRUE(m.LoadBytes(kList, Columns(), &why)) << why;
  const std::string fixed[3] = {"Al", "Long", "Crew"};
  ASSERT_TRUE(m.Edit(3, fixed, &why));
  EXPECT_EQ(m.rows()[3].state, RowState::kWaiting);
  // The file's columns follow the edit, in the file's order.
  EXPECT_EQ(m.rows()[3].fields, (std::vector<std::string>{"Crew", "Long", "Al"}));
  const std::string comma[3] = {"Al", "Lo, ng", "Crew"};
  ASSERT_TRUE(m.Edit(3, comma, &why));
  EXPECT_EQ(m.rows()[3].state, RowState::kCannot);
  // A character without any form: the desk names its own way out, not an
  // option of the command line's.
  const std::string emoji[3] = {"Al \xF0\x9F\x98\x80", "Long", "Crew"};
  ASSERT_TRUE(m.Edit(3, emoji, &why));
  EXPECT_EQ(m.rows()[3].state, RowState::kCannot);
  EXPECT_EQ(m.rows()[3].reason,
            "column 1: \"\xF0\x9F\x98\x80\" has no badge code and no close form (edit the row "
            "with F2 to leave it out)");
  ASSERT_TRUE(m.Edit(3, comma, &why));
  m.Written(0, "04A1", true);
  EXPECT_FALSE(m.Edit(0, fixed, &why));
  EXPECT_EQ(why, "line 2 is written already; Void it first");
  // A blank row given lines becomes a badge like any other.
  ASSERT_TRUE(m.Edit(1, fixed, &why));
  EXPECT_EQ(m.rows()[1].state, RowState::kWaiting);

  m.Failed(2, "04A2", "refused");
  EXPECT_EQ(
      m.FailedCsv(),
      "\xEF\xBB\xBFRole,Last,First,Reason\r\nCrew,Kim,Lee,refused\r\nCrew,\"Lo, ng\",Al,"
      "\"Column 2 holds a comma, and on the tag a comma separates the badge's lines: it would "
      "read as another line. Nothing was written.\"\r\n");
  EXPECT_TRUE(m.Select(2));
  EXPECT_EQ(m.rows()[2].state, RowState::kWaiting);
  EXPECT_FALSE(m.Select(0));  // written: nothing to take again
}

TEST(DeskModel, AReopenedDeskTakesWhatTheLogSaysWasWritten) {
  DeskModel m;
  std::string why;
  const char list[] = "a,b,c\nd,e,f\na,b,c\n=1+2,x,y\n";
  ASSERT_TRUE(m.LoadBytes(list, {}, &why)) << why;
  auto entry = [](const char* uid, std::vector<std::string> lines, bool written) {
    desk::Recorded r;
    r.uid = uid;
    for (int k = 0; k < 3; ++k) r.lines[k] = lines[k];
    r.written = r.verified = written;
    return r;
  };
  std::vector<desk::Recorded> log = {
      entry("04A1", {"a", "b", "c"}, true), entry("04A2", {"d", "e", "f"}, false),
      entry("04A3", {"'=1+2", "x", "y"}, true),  // the log's inert form
  };
  EXPECT_EQ(m.ApplyRecorded(log, desk::LogCell), 2);
  // One entry marks one row: the second "a,b,c" is still to be written.
  using S = RowState;
  EXPECT_EQ(States(m), (std::vector<S>{S::kWritten, S::kWaiting, S::kWaiting, S::kWritten}));
  EXPECT_EQ(m.current(), 1);
  EXPECT_EQ(m.WrittenUids(), (std::set<std::string>{"04A1", "04A3"}));
}

// A journal names rows by line and content in the list as it was then. Once
// the list changed around them, two copies of one row are still two rows:
// one written and one skipped must not become a single row, whatever
// versions of the list the journal went through.
TEST(DeskModel, CopiesOfARowStayApartWhenTheListChangedAroundThem) {
  using S = RowState;
  const std::string v1 = "anna,a,1\nbob,b,2\nzoe,z,3\nbob,b,2\n";
  const std::string v2 = "new,n,0\n" + v1;
  const std::string v3 = v2 + "bob,b,2\n";
  auto versionOf = [](const std::string& list) {
    DeskModel m;
    std::string why;
    EXPECT_TRUE(m.LoadBytes(list, {}, &why)) << why;
    return m.version();
  };
  auto entry = [](const std::string& version, int line, const char* row, S state,
                  const char* uid = "") {
    desk::Recorded r;
    r.version = version;
    r.line = line;
    r.origin = desk::RowOrigin({row, std::string(1, row[0]), row[0] == 'b' ? "2" : "1"});
    r.state = state;
    r.uid = uid;
    r.lines[0] = row;
    r.lines[1] = std::string(1, row[0]);
    r.lines[2] = row[0] == 'b' ? "2" : "1";
    return r;
  };
  struct Case {
    const char* what;
    std::string list;
    std::vector<desk::Recorded> entries;
    std::vector<S> states;
    std::vector<std::string> unmatched;
  };
  const std::string a = versionOf(v1), b = versionOf(v2);
  const Case cases[] = {
      {"a row added above both copies",
       v2,
       {entry(a, 1, "anna", S::kWritten, "04A1"), entry(a, 2, "bob", S::kWritten, "04A2"),
        entry(a, 4, "bob", S::kSkipped)},
       {S::kWaiting, S::kWritten, S::kWritten, S::kWaiting, S::kSkipped},
       {}},
      {"entries of two versions, then a third copy added",
       v3,
       {entry(a, 2, "bob", S::kWritten, "04A2"), entry(b, 5, "bob", S::kSkipped),
        entry(b, 3, "bob", S::kWritten, "04A2")},
       {S::kWaiting, S::kWaiting, S::kWritten, S::kWaiting, S::kSkipped, S::kWaiting},
       {}},
      {"a copy taken out of the list",
       "anna,a,1\nbob,b,2\nzoe,z,3\n",
       {entry(a, 2, "bob", S::kWritten, "04A2"), entry(a, 4, "bob", S::kSkipped)},
       {S::kWaiting, S::kWritten, S::kWaiting},
       {"line 4"}},
      {"the same list: each line its own row",
       v1,
       {entry(a, 2, "bob", S::kSkipped), entry(a, 4, "bob", S::kWritten, "04A4")},
       {S::kWaiting, S::kSkipped, S::kWaiting, S::kWritten},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeskModel m;
    std::string why;
    ASSERT_TRUE(m.LoadBytes(c.list, {}, &why)) << why;
    std::vector<std::string> unmatched;
    m.ApplyRows(c.entries, &unmatched);
    EXPECT_EQ(States(m), c.states);
    EXPECT_EQ(unmatched, c.unmatched);
  }
}

// People come in any order: a find by any cell, case and accents aside; the
// row found is written next, and then the desk goes back to list order.
TEST(DeskModel, AFoundRowGoesNextAndTheDeskThenGoesBackToListOrder) {
  DeskModel m;
  std::string why;
  const char list[] =
      "First,Last,Role,Company\n"
      "Ay\xC5\x9F"
      "e,Y\xC4\xB1ld\xC4\xB1z,Crew,Acme\n"                      // Ayşe Yıldız
      "Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA,Staff,Globex\n"  // Zoë Łódź
      "Lee,Kim,Crew,Acme\n"
      "Bo,Ode,Guest,Initech\n";
  ASSERT_TRUE(m.LoadBytes(list, Columns(), &why)) << why;
  struct Case {
    const char* query;
    std::vector<int> rows;
  } cases[] = {
      {"yildiz", {0}},   {"LODZ", {1}},  {"zoe lodz", {1}}, {"acme", {0, 2}},  // any column
      {"acme kim", {2}}, {"nobody", {}}, {"  ", {}},        {"\xC5\x81\xC3\xB3", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(m.Find(c.query), c.rows);
  }

  ASSERT_EQ(m.current(), 0);
  ASSERT_TRUE(m.Select(3));  // Bo came first
  m.Written(3, "04B0", true);
  EXPECT_EQ(m.current(), 0);  // back where the desk stood
  ASSERT_TRUE(m.Select(2));
  EXPECT_TRUE(m.Skip());
  EXPECT_EQ(m.current(), 0);

  // Checked in without a tag: done, not counted as written, never current.
  EXPECT_TRUE(m.CheckIn(0));
  EXPECT_EQ(m.rows()[0].state, RowState::kCheckedIn);
  EXPECT_EQ(m.current(), 1);
  EXPECT_FALSE(m.CheckIn(3));  // written
  const desk::DeskCounts c = m.Counts();
  EXPECT_EQ(c.checkedIn, 1);
  EXPECT_EQ(c.written, 1);
  EXPECT_EQ(desk::DoneText(c), "1 of 3 written");
}

// Other columns for the badge, while no row is written: every row's lines
// and state follow.
TEST(DeskModel, ColumnsPickedAgainReadEveryRowAgain) {
  DeskModel m;
  std::string why;
  ASSERT_TRUE(
      m.LoadBytes("Id,First,Last,Role,Mail\n1,Ann,Lee,Crew,a@x\n2,Bo,,Guest\n3,,,,c@x\n"
                  "4,Cy\n",
                  Header(), &why))
      << why;
  using S = RowState;
  EXPECT_EQ(m.ColumnCount(), 5);
  EXPECT_EQ(m.rows()[0].lines[0], "1");  // the first three at first
  EXPECT_EQ(States(m), (std::vector<S>{S::kWaiting, S::kWaiting, S::kWaiting, S::kCannot}));
  EXPECT_EQ(m.rows()[3].reason, "has 2 columns, not 3");

  const int picked[3] = {1, 2, 3};
  ASSERT_TRUE(m.Pick(picked, &why)) << why;
  EXPECT_EQ(m.rows()[0].lines[0] + "," + m.rows()[0].lines[1] + "," + m.rows()[0].lines[2],
            "Ann,Lee,Crew");
  EXPECT_EQ(States(m), (std::vector<S>{S::kWaiting, S::kWaiting, S::kBlank, S::kCannot}));
  EXPECT_EQ(m.rows()[3].reason, "has 2 columns, not 4");
  EXPECT_EQ(m.current(), 0);

  // An edit fills the columns the row lacks; picked again, it is checked again.
  const std::string lines[3] = {"Cy", "Dee", "Host"};
  ASSERT_TRUE(m.Edit(3, lines, &why));
  EXPECT_EQ(m.rows()[3].fields, (std::vector<std::string>{"4", "Cy", "Dee", "Host"}));
  const int last[3] = {2, 3, 4};
  ASSERT_TRUE(m.Pick(last, &why));
  EXPECT_EQ(m.rows()[3].state, S::kCannot);
  EXPECT_EQ(m.rows()[3].reason, "has 4 columns, not 5");

  ASSERT_TRUE(m.Pick(picked, &why));
  m.Written(0, "04A1", true);
  EXPECT_FALSE(m.Pick(last, &why));
  EXPECT_EQ(why, "a row is written already, so the columns stay as they are");
  EXPECT_EQ(m.rows()[0].lines[0], "Ann");
}

// The rows to do again for a spreadsheet: the reason in a column of its
// own after the widest row, one reason even when the list was such an export.
TEST(DeskModel, TheExportKeepsEveryCellAndOneReasonColumn) {
  struct Case {
    const char* what;
    std::string list;
    bool header;
    std::string exported;
  } cases[] = {
      {"a header wider than the rows", "A,B,C,D\nx,y\nq,r,s,t\n", true,
       "\xEF\xBB\xBF"
       "A,B,C,D,Reason\r\nx,y,,,R\r\nq,r,s,t,R\r\n"},
      {"no header, rows of other widths", "x,y\nq,r,s,t,u\n", false,
       "\xEF\xBB\xBFx,y,,,,R\r\nq,r,s,t,u,R\r\n"},
      {"an export exported again",
       "\xEF\xBB\xBF"
       "A,B,C,Reason\r\nx,y,,old\r\n",
       true,
       "\xEF\xBB\xBF"
       "A,B,C,Reason\r\nx,y,,R\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeskModel m;
    std::string why;
    desk::ListOptions o;
    o.header = c.header;
    ASSERT_TRUE(m.LoadBytes(c.list, o, &why)) << why;
    for (size_t r = 0; r < m.rows().size(); ++r)
      if (m.rows()[r].state != RowState::kCannot) m.Failed(static_cast<int>(r), "04A1", "no");
    EXPECT_EQ(m.FailedCsv([](const desk::DeskRow&) { return "R"; }), c.exported);
  }
}

}  // namespace
