// One badge onto one tag, for the dialog and the command line alike: the pages
// go out one at a time through a send function the caller gives, so the
// dialog can send each through its APDU runner between two timer ticks and
// the command line straight to the card manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace badge {

// The tag's first page of user data: the badge starts here.
constexpr int kStartPage = 4;

// What one command to the tag came to.
struct Reply {
  bool answered = false;
  int statusWord = 0;
  std::string data;     // the response without its status word, hex
  int32_t result = 0;   // PC/SC code when there was no answer
  std::string failure;  // the card manager's words when there was no answer
};
using SendFn = std::function<Reply(const std::string& apdu)>;

enum class Result {
  kWritten,         // every page taken (and read back alike, when asked)
  kPageRefused,     // the tag answered a page with a status word other than 9000
  kPageNotSent,     // no answer to a page
  kReadBackFailed,  // a page could not be read back
  kReadBackDiffers  // a page reads back other than written
};

struct Outcome {
  Result result = Result::kWritten;
  int page = 0;          // the page the write stopped at
  int pageCount = 0;     // pages of the badge
  int pagesWritten = 0;  // pages the tag took
  bool verified = false;
  Reply reply;           // the tag's reply at `page` (the last page when written)
  std::string expected;  // what a page that reads back wrong should hold, hex
};

class BadgeWriter {
 public:
  struct Options {
    bool verify = false;  // read every page back after the last one
  };
  BadgeWriter(std::vector<std::string> pageCommands, Options options);
  BadgeWriter() : BadgeWriter({}, Options{}) {}

  // Sends the next command (a page, then the read-backs); false once the
  // write has ended, with the outcome set.
  bool Step(const SendFn& send);
  // Runs every step.
  const Outcome& Run(const SendFn& send);

  bool Done() const { return m_done; }
  bool Writing() const { return m_next < m_pages.size(); }  // pages still to go
  int PagesSent() const { return static_cast<int>(m_next); }
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  const std::vector<std::string>& Pages() const { return m_pages; }
  const Outcome& outcome() const { return m_outcome; }

 private:
  bool Finish(Result r, int page, const Reply& reply);

  std::vector<std::string> m_pages;
  Options m_options;
  size_t m_next = 0;  // next page to write
  size_t m_read = 0;  // next page to read back
  bool m_done = false;
  Outcome m_outcome;
};

// The page commands for three lines of Windows-1252 text.
std::vector<std::string> BadgePages(const std::string& l1, const std::string& l2,
                                    const std::string& l3);

// Words for a write that did not end as written (empty for a written badge).
std::string FailureText(const Outcome& o);

}  // namespace badge
