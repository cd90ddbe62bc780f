// Reading a list of badges as a spreadsheet exports it.
#include "desk/badge_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using desk::BadgeList;

// UTF-16 little-endian with a BOM, from ASCII and two-byte characters.
std::string Utf16Le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

desk::ListOptions Header() {
  desk::ListOptions o;
  o.header = true;
  return o;
}
desk::ListOptions Columns(std::vector<std::string> names) {
  desk::ListOptions o;
  o.columns = std::move(names);
  return o;
}

TEST(BadgeList, EveryBadRowIsNamedByItsLine) {
  BadgeList list;
  std::string why;
  ASSERT_TRUE(
      desk::ReadBadgeList("Name;Team;Role\r\n"
                          "Anna;Blue;\r\n"
                          "\r\n"
                          ";;\r\n"
                          "Bo;\"ACME, Inc.\";x\r\n"
                          "aaaaaaaaaaaaaaaaaa;b;c\r\n"
                          "\"multi\nline\";b;c\r\n"
                          "Cy;d\r\n"
                          "Dee;e;f\r\n",
                          Header(), &list, &why))
      << why;
  std::vector<std::pair<int, std::string>> got;
  for (const desk::BadgeRow& r : list.rows) got.push_back({r.line, r.problem});
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                     {2, ""},
                     {4, "blank"},
                     {5,
                      "Column 2 holds a comma, and on the tag a comma separates the badge's "
                      "lines: it would read as another line. Nothing was written."},
                     {6, "column 1 has 18 characters; at most 17 fit"},
                     // A quoted line break starts no new row; on a badge it has no code.
                     {7,
                      "column 1: \"U+000A\" has no badge code and no close form (--drop "
                      "leaves it out)"},
                     {9, "has 2 columns, not 3"},
                     {10, ""},
                 }));
  EXPECT_EQ(list.Problems(), 4);
  EXPECT_TRUE(list.rows[1].blank);
}

TEST(BadgeList, ColumnsByHeaderNameAndUtf16) {
  BadgeList list;
  std::string why;
  const std::string file = Utf16Le(u"Role,Last,First\r\nStaff,\u0141\u00F3d\u017A,Zo\u00EB\r\n");
  ASSERT_TRUE(desk::ReadBadgeList(file, Columns({"first", "Last ", "ROLE"}), &list, &why)) << why;
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].line, 2);
  EXPECT_EQ(list.Line(list.rows[0], 0), "Zo\xC3\xAB");
  EXPECT_EQ(list.Line(list.rows[0], 1), "\xC5\x81\xC3\xB3\x64\xC5\xBA");
  EXPECT_EQ(list.Line(list.rows[0], 2), "Staff");
  EXPECT_EQ(list.header, (std::vector<std::string>{"Role", "Last", "First"}));

  EXPECT_FALSE(desk::ReadBadgeList("a,b,c\n", Columns({"a", "b", "x"}), &list, &why));
  EXPECT_EQ(why, "the header has no column \"x\"");
  EXPECT_FALSE(desk::ReadBadgeList("\xFF\xFE\x41", {}, &list, &why));
  EXPECT_EQ(why, "it is UTF-16, but its last byte is half a character");
  // A high surrogate without its low half is named by where it starts.
  EXPECT_FALSE(
      desk::ReadBadgeList(std::string("\xFF\xFE\x41\x00\x00\xD8\x41\x00", 8), {}, &list, &why));
  EXPECT_EQ(why, "it is UTF-16, but byte 4 starts a broken surrogate pair");
  EXPECT_FALSE(desk::ReadBadgeList("a,b,\xE9\n", {}, &list, &why));
  EXPECT_EQ(why, "is not UTF-8 (line 1, byte 4)");
}

// Read from its file as often as needed: a UTF-16 list is copied once as
// UTF-8, every pass gives the same rows, and a row is found again by its place.
TEST(BadgeList, FileIsReadRowByRowAgainAndAgain) {
  const std::string path = "/tmp/corvane-list-test-" + std::to_string(getpid()) + ".csv";
  std::ofstream(path, std::ios::binary)
      << Utf16Le(u"First;Last;Role\r\nZo\u00EB;\"O;de\";Staff\r\n\r\nAl;B;\r\n;;\r\nCy;D;E\r\n");
  desk::BadgeFile file;
  std::string why;
  ASSERT_TRUE(file.Open(path, Header(), &why)) << why;
  remove(path.c_str());
  EXPECT_EQ(file.header(), (std::vector<std::string>{"First", "Last", "Role"}));
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::pair<int, std::string>> got;
    desk::BadgeRow row;
    while (file.Next(&row, &why) == 1) got.push_back({row.line, file.Line(row, 1)});
    EXPECT_EQ(got,
              (std::vector<std::pair<int, std::string>>{{2, "O;de"}, {4, "B"}, {5, ""}, {6, "D"}}));
    file.Rewind();
  }
  desk::BadgeRow row;
  ASSERT_EQ(file.Next(&row, &why), 1);
  desk::BadgeRow again;
  again.offset = row.offset;
  again.line = row.line;
  ASSERT_TRUE(file.Reread(&again));
  EXPECT_EQ(again.fields, (std::vector<std::string>{"Zo\xC3\xAB", "O;de", "Staff"}));
  EXPECT_FALSE(file.Open("/nonexistent/list.csv", {}, &why));
  EXPECT_EQ(why, "cannot read /nonexistent/list.csv (No such file or directory)");
}

// Which columns make the badge: the first three unless named, whatever else
// a row has; a row lacking a picked column, and every problem of a row, named.
TEST(BadgeList, ColumnRules) {
  struct Case {
    const char* what;
    std::string text;
    desk::ListOptions options;
    std::vector<std::string> rows;  // "line|line 1|line 2|line 3|problem"
  } cases[] = {
      {"a spreadsheet's export of five columns with a header",
       "First,Last,Company,Email,Phone\r\nAnn,Lee,ACME,ann@x.org,123\r\nBo,Ode,,,\r\n",
       Header(),
       {"2|Ann|Lee|ACME|", "3|Bo|Ode||"}},
      {"five columns, no header", "Ann;Lee;ACME;ann@x.org;123\n", {}, {"1|Ann|Lee|ACME|"}},
      {"rows of other widths",
       "a,b,c\nd,e\nf,g,h,i\nj\n",
       {},
       {"1|a|b|c|", "2|d|e||has 2 columns, not 3", "3|f|g|h|", "4|j|||has 1 column, not 3"}},
      // Nothing for the badge: blank, whatever the other columns hold.
      {"the three lines empty", ",,,ann@x.org\n,, ,\n", {}, {"1||||blank", "2||| |blank"}},
      {"columns by name past the third",
       "A,B,C,D,E\n1,2,3,4,5\n1,2,3\n",
       Columns({"E", "D", "A"}),
       {"2|5|4|1|", "3|||1|has 3 columns, not 5"}},
      {"every problem of a row at once",
       std::string(18, 'a') + ",b\n\"x, y\"," + std::string(23, 'b') + ",c\n",
       {},
       {"1|" + std::string(18, 'a') +
            "|b||The row has 2 columns, not 3. Column 1 has 18 "
            "characters; at most 17 fit.",
        "2|x, y|" + std::string(23, 'b') +
            "|c|Column 1 holds a comma, and on the tag a comma separates the badge's lines: it "
            "would read as another line. Column 2 has 23 characters; at most 22 fit."}},
      // The desk's export for a spreadsheet reads back as the list it came
      // from: the reason is a last column of its own.
      {"an export read back by the first three",
       "\xEF\xBB\xBF"
       "First,Last,Role,Reason\r\nAl,\"Kim, Jr\",Crew,\"cannot be written: "
       "Column 2 holds a comma\"\r\n",
       Header(),
       {"2|Al|Kim, Jr|Crew|Column 2 holds a comma, and on the tag a comma separates the badge's "
        "lines: it would read as another line. Nothing was written."}},
      {"an export read back by name",
       "\xEF\xBB\xBF"
       "Role,Last,First,Reason\r\nCrew,Kim,Lee,\"failed: the tag left\"\r\n",
       Columns({"First", "Last", "Role"}),
       {"2|Lee|Kim|Crew|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadgeList list;
    std::string why;
    ASSERT_TRUE(desk::ReadBadgeList(c.text, c.options, &list, &why)) << why;
    std::vector<std::string> got;
    for (const desk::BadgeRow& r : list.rows)
      got.push_back(std::to_string(r.line) + "|" + list.Line(r, 0) + "|" + list.Line(r, 1) + "|" +
                    list.Line(r, 2) + "|" + r.problem);
    EXPECT_EQ(got, c.rows);
  }
}

TEST(BadgeList, Counts) {
  EXPECT_EQ(desk::Count(1, "column"), "1 column");
  EXPECT_EQ(desk::Count(2, "column"), "2 columns");
  EXPECT_EQ(desk::Count(0, "row"), "0 rows");
}

}  // namespace
