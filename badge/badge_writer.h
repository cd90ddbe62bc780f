// One badge onto one tag, for the dialog and the command line alike. The
// writer sends one command per step through the link its caller gives.
//
// A write holds the tag for itself, checks the tag's room and locks (static
// and dynamic) and that the reader reaches the badge's last page, writes the
// pages from the start page, stops at the first page not taken, and reads
// every page back. Reads adapt to the reader (one page per read, a shorter
// Le, a tag halted by a refusal), and a write that met a refusal resets the
// tag on its way out. Outcomes are values; FailureText makes the words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "badge/tag_types.h"

namespace badge {

// The tag's first page of user data: the badge starts here.
constexpr int kStartPage = kDataAreaStart;

// What one command to the tag came to.
struct Reply {
  bool answered = false;
  int statusWord = 0;
  std::vector<uint8_t> data;  // the response without its status word
  int32_t result = 0;         // PC/SC code when there was no answer
  std::string failure;        // the card manager's words when there was no answer
};
using Apdu = std::vector<uint8_t>;
using SendFn = std::function<Reply(const Apdu& apdu)>;

// How the writer reaches the tag.
struct Link {
  SendFn writePage;  // a page command
  SendFn read;       // the checks and read-backs
  // Holds the tag for this badge alone (a PC/SC transaction); returns the
  // PC/SC code, 0 when held. Optional, as are `end` and `reset`.
  std::function<int32_t()> begin;
  std::function<void()> end;
  // Resets the tag (a warm reset of the card), which wakes a tag a refusal
  // halted; returns the PC/SC code.
  std::function<int32_t()> reset;
};

// True for the codes of a tag that left the reader or was reset under us.
bool TagLeft(int32_t code);

// Reads pages the way the reader in front of the tag allows: 16 bytes a read
// at first; after a refusal, the length the reader names (6Cxx) or, after a
// reset of the tag, one page a read.
class PageReader {
 public:
  // The bytes from `page` on, whole pages (at least one) when it answered 9000.
  Reply Read(const Link& link, int page);
  // The last page a read gave so far (-1: none).
  int Reached() const { return m_reached; }
  // The tag or reader said no at least once (not counting a length it named).
  bool Refused() const { return m_refused; }
  void NoteRefusal() { m_refused = true; }

 private:
  int m_le = 16;
  int m_reached = -1;
  bool m_refused = false;
};

enum class Result {
  kWritten,         // every page taken (and read back alike, when asked)
  kNotHeld,         // the tag could not be held for this badge alone
  kNoRoom,          // the capability container gives less room than the badge needs
  kWriteDenied,     // the capability container denies writing
  kPageLocked,      // a static or dynamic lock bit covers a page the badge needs
  kUnreachable,     // the reader cannot address the badge's last page
  kNoWipeArea,      // clearing was asked, but no container tells the data area's end
  kPageRefused,     // the tag answered a page with a status word other than 9000
  kPageNotSent,     // no answer to a page
  kTagLeft,         // the tag left the reader (or was reset) in the middle
  kReadBackFailed,  // a page could not be read back
  kReadBackDiffers  // a page reads back other than written
};

struct Outcome {
  Result result = Result::kWritten;
  int page = 0;          // the page the write stopped at
  int pageCount = 0;     // pages of the badge
  int pagesWritten = 0;  // pages the tag took
  int pagesHeld = -1;    // the data area in pages, when the tag told it
  int pagesWiped = 0;    // pages after the badge set to 00 (wipe)
  bool verified = false;
  int32_t pcscCode = 0;           // kNotHeld: why
  Reply reply;                    // the tag's reply at `page` (the last page when written)
  std::vector<uint8_t> expected;  // what a page that reads back wrong should hold
  // After a refused page: what it holds now, read from the tag, when known.
  bool pageNowKnown = false;
  std::vector<uint8_t> pageNow;
};

// What the tag tells of itself before a write: page 2 (static lock bytes),
// page 3 (capability container) and, for the tag type the container's size
// implies, the dynamic lock bytes.
struct TagInfo {
  bool hasContainer = false;  // page 3 holds an NFC Forum container
  int dataPages = -1;         // the data area from the start page, in pages
  int dataEnd = -1;           // the first page after the data area
  bool writeDenied = false;
  unsigned staticLocks = 0;  // page 2 bytes 2 and 3: one bit per page 0..15
  int dynLockPage = -1;      // where the dynamic lock bytes are (-1: none known)
  int pagesPerBit = 0;       // pages a dynamic lock bit covers, from page 16
  unsigned dynamicLocks = 0;
  bool dynamicRead = false;  // dynamicLocks were read from the tag
  bool PageLocked(int page) const;
};
// Reads pages 2 and 3 (separately when a read gives one page); a tag that
// does not answer or holds no container gives an empty TagInfo.
TagInfo ReadTagInfo(PageReader& reader, const Link& link);
// Reads the dynamic lock bytes the container implies into `info`.
void ReadDynamicLocks(PageReader& reader, const Link& link, TagInfo* info);

class BadgeWriter {
 public:
  struct Options {
    bool verify = true;  // read every page back after the last one
    bool check = true;   // look at the container and the lock bits first
    // Clear the user pages after the badge to the data area's end with 00, in
    // the same hold, read back with the badge: no earlier badge stays readable.
    bool wipe = false;
  };
  BadgeWriter(std::vector<Apdu> pageCommands, Options options);
  // The page commands as hex text (BadgePages'), read once here.
  BadgeWriter(const std::vector<std::string>& pageCommands, Options options);
  BadgeWriter() : BadgeWriter(std::vector<Apdu>{}, Options{}) {}

  // Does the next step (the hold, the checks, a page, a read-back); false once
  // the write has ended, with the outcome set and the tag let go.
  bool Step(const Link& link);
  // Runs every step.
  const Outcome& Run(const Link& link);
  // Ends a write that will not go on (cancelled): lets the tag go.
  void Abandon(const Link& link);

  bool Verifying() const { return m_phase == Phase::kVerify; }
  int PagesSent() const { return static_cast<int>(m_next); }
  // The badge's own pages (without the cleared ones).
  int PageCount() const { return m_outcome.pageCount; }
  const Outcome& outcome() const { return m_outcome; }

 private:
  enum class Phase { kHold, kCheck, kPages, kVerify, kDone };
  bool Finish(const Link& link, Result r, int page, const Reply& reply);
  bool Check(const Link& link);
  bool PageNotTaken(const Link& link, int page, const Reply& r);
  bool ReadBack(const Link& link);
  // The four data bytes of a page command.
  std::vector<uint8_t> PageBytes(size_t index) const;

  std::vector<Apdu> m_pages;
  Options m_options;
  Phase m_phase = Phase::kHold;
  bool m_held = false;
  size_t m_next = 0;  // next page to write
  size_t m_read = 0;  // next page to read back
  PageReader m_reader;
  Outcome m_outcome;
};

// The bytes of a page command, or of any APDU, given as hex text.
Apdu ApduBytes(const std::string& hex);
// A page command: UPDATE BINARY of one page's four bytes.
Apdu PageCommand(int page, const uint8_t (&data)[4]);
// True when the tag holds every page `pageCommands` would write (a write
// cut off, or one whose outcome was lost, that went through): `out` is then
// a written and verified badge. Reads only.
bool HoldsBadge(const Link& link, const std::vector<std::string>& pageCommands, Outcome* out);

// The page commands for three lines of Windows-1252 text.
std::vector<std::string> BadgePages(const std::string& l1, const std::string& l2,
                                    const std::string& l3);
// `label` names the line as the user sees it ("Line", or "Column" in a CSV row).
std::string CommaText(int line, const char* label = "Line");

// Words for a write that did not end as written (empty for a written badge).
std::string FailureText(const Outcome& o);
// The words of a badge that went on: "written and verified" or "written".
// The audit log, the desk, the command line and the dialog all use them.
const char* WrittenWords(bool verified);
// An outcome's words: the written ones, or "failed: " and FailureText.
std::string OutcomeWords(const Outcome& o);

}  // namespace badge
