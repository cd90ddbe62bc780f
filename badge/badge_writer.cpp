/*
 * Writes a badge to a tag as a small state machine that callers drive one step at a time: hold the
 * tag, check it, send the pages, read them back, done. Whatever way a write ends by itself, it
 * passes through one closing routine that resets a tag a refusal may have halted, releases the
 * hold and fixes the outcome; a cancelled write only releases the hold. One page reader serves the
 * checks, the look at a refused page and the read-back, so a read length learned early stays in
 * use and an earlier refusal is remembered. The outcome is plain data, turned into words
 * separately at the end.
 */
#include "badge/badge_writer.h"

#include <algorithm>
#include <cstdio>

#include "badge/badge.h"
#include "scard/pcsc_api.h"
#include "scard/result_text.h"
#include "scard/sc_cardmgr.h"

namespace badge {

namespace {

// READ BINARY of `bytes` bytes from `page`.
Apdu ReadCommand(int page, int bytes) {
  // The page travels as a single byte, so only pages 0 to 255 can be told apart.
  return {0xFF, 0xB0, 0x00, static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(bytes & 0xFF)};
}

// Page commands carry their page's four bytes after the five-byte header.
constexpr size_t kPageDataAt = 5;

// A 9000 with less than one page of data counts as a failure, so callers may take the first four
// bytes without testing the size again.
bool Ok(const Reply& r) { return r.answered && r.statusWord == 0x9000 && r.data.size() >= 4; }

}  // namespace

bool TagLeft(int32_t code) {
  // Code 0 is not among these; PageNotTaken treats an unanswered page with code 0 as a departed
  // tag by itself.
  return code == static_cast<int32_t>(SCARD_W_REMOVED_CARD) ||
         code == static_cast<int32_t>(SCARD_W_RESET_CARD) ||
         code == static_cast<int32_t>(SCARD_E_NOT_TRANSACTED) ||
         code == static_cast<int32_t>(SCARD_E_NO_SMARTCARD);
}

// Sends at most two reads a call. The length in m_le only ever shrinks and carries over to later
// calls, so a reader's limit is learned once. A 6A82 gets no shorter retry and leaves the length
// as it was.
Reply PageReader::Read(const Link& link, int page) {
  Reply r = link.read(ReadCommand(page, m_le));
  if (!Ok(r) && r.answered && r.statusWord != 0x6A82) {
    const int sw = r.statusWord;
    // With m_le at 16, 6C0A gives 0x0A & 0xFC = 8, two whole pages. A named length under one page,
    // or one not shorter than the current length (6C10), falls to the next branch, so the same
    // read is not repeated.
    if ((sw >> 8) == 0x6C && (sw & 0xFF) >= 4 && (sw & 0xFC) < m_le) {
      m_le = sw & 0xFC;  // the length the reader takes, in whole pages
    } else if (m_le > 4) {
      // A reader that refused a longer read may have left the tag halted.
      NoteRefusal();
      if (link.reset) link.reset();
      m_le = 4;
    } else {
      // Already at one page a read, so there is nothing shorter to try and the refusal goes back
      // as it came.
      NoteRefusal();
      return r;
    }
    r = link.read(ReadCommand(page, m_le));
  }
  if (Ok(r)) {
    // Drops a trailing part of a page: 18 bytes become 16. Read from page 4, those 16 bytes put
    // m_reached at 4 + 4 - 1 = 7.
    r.data.resize(r.data.size() / 4 * 4);
    m_reached = std::max(m_reached, page + static_cast<int>(r.data.size() / 4) - 1);
  } else if (r.answered) {
    // A 6A82, a refused retry or a 9000 with too little data ends here. A read with no answer is
    // not a refusal and does not by itself lead to a reset later.
    NoteRefusal();
  }
  return r;
}

// Locks that could not be read count as open, as do pages from the dynamic lock page on. With two
// pages a bit, page 21 is tested by bit (21 - 16) / 2 = 2. The division is reached only after
// dynamicRead is set, which needs a known lock page, and pagesPerBit is filled together with that.
bool TagInfo::PageLocked(int page) const {
  if (page < 16) return (staticLocks >> page) & 1;
  if (!dynamicRead || page >= dynLockPage) return false;
  const int bit = (page - 16) / pagesPerBit;
  return bit < 16 && ((dynamicLocks >> bit) & 1);
}

TagInfo ReadTagInfo(PageReader& reader, const Link& link) {
  TagInfo info;
  Reply r = reader.Read(link, 2);
  if (!Ok(r)) return info;
  // The read starts at page 2, so b[0] to b[3] are page 2 and b[4] to b[7] are page 3, whether
  // they came in one read or two.
  std::vector<uint8_t> b = r.data;
  if (b.size() < 8) {  // one page a read: page 3 on its own
    Reply r3 = reader.Read(link, 3);
    if (!Ok(r3)) return info;
    b.insert(b.end(), r3.data.begin(), r3.data.begin() + 4);
  }
  // Low byte first, so bit n stands for page n: bytes 00 01 give 0x0100, which is page 8. This is
  // filled in before the container test, but Check looks at the locks only when there is a
  // container.
  info.staticLocks = static_cast<unsigned>(b[2] | b[3] << 8);
  if (b[4] != 0xE1) return info;
  info.hasContainer = true;
  info.dataPages = DataAreaPages(b[6]);
  info.dataEnd = DataAreaEnd(b[6]);
  // Low nibble of byte 3: write access, 0 granted.
  info.writeDenied = (b[7] & 0x0F) != 0;
  // Where the dynamic lock bytes are on the tag type the container's size implies.
  if (const TagType* type = TagTypeByContainerSize(b[6]); type && type->dynLockPage >= 0) {
    // For an unknown container size dynLockPage stays -1, and ReadDynamicLocks then sends nothing.
    info.dynLockPage = type->dynLockPage;
    info.pagesPerBit = type->pagesPerBit;
  }
  return info;
}

void ReadDynamicLocks(PageReader& reader, const Link& link, TagInfo* info) {
  if (info->dynLockPage < 0) return;
  Reply r = reader.Read(link, info->dynLockPage);
  // A failed read is not an error here: dynamicRead stays false and PageLocked reports the pages
  // from 16 on as open.
  if (!Ok(r)) return;
  info->dynamicLocks = static_cast<unsigned>(r.data[0] | r.data[1] << 8);
  info->dynamicRead = true;
}

Apdu ApduBytes(const std::string& hex) {
  // Sized at two digits a byte, so the text must be plain hex without separators.
  Apdu out(hex.size() / 2);
  HexToBytes(out.data(), hex.c_str(), static_cast<int>(hex.size()));
  return out;
}

// The data starts at kPageDataAt, where PageBytes looks for it. Page 5 set to zero is FF D6 00 05
// 04 00 00 00 00.
Apdu PageCommand(int page, const uint8_t (&data)[4]) {
  return {0xFF,    0xD6,    0x00,   static_cast<uint8_t>(page & 0xFF), 0x04, data[0],
          data[1], data[2], data[3]};
}

BadgeWriter::BadgeWriter(std::vector<Apdu> pageCommands, Options options)
    : m_pages(std::move(pageCommands)), m_options(options) {
  // Counted before Check can append clearing pages, so pageCount stays the badge's own length
  // while m_pages may grow.
  m_outcome.pageCount = static_cast<int>(m_pages.size());
}

BadgeWriter::BadgeWriter(const std::vector<std::string>& pageCommands, Options options)
    : m_options(options) {
  for (const std::string& hex : pageCommands) m_pages.push_back(ApduBytes(hex));
  m_outcome.pageCount = static_cast<int>(m_pages.size());
}

// A command too short to carry four data bytes gives zeros for the missing ones.
std::vector<uint8_t> BadgeWriter::PageBytes(size_t index) const {
  const Apdu& page = m_pages[index];
  std::vector<uint8_t> b(4);
  for (size_t i = 0; i < b.size() && kPageDataAt + i < page.size(); ++i)
    b[i] = page[kPageDataAt + i];
  return b;
}

// The reset comes before the release, while the tag is still held. A tag that left is not reset.
// The return value is always false, so a step can end the write with "return Finish(...)".
bool BadgeWriter::Finish(const Link& link, Result r, int page, const Reply& reply) {
  // A tag that said no may be halted: it is reset for whoever comes next.
  if (m_reader.Refused() && link.reset && r != Result::kTagLeft) link.reset();
  if (m_held && link.end) link.end();
  m_held = false;
  m_phase = Phase::kDone;
  m_outcome.result = r;
  m_outcome.page = page;
  m_outcome.reply = reply;
  return false;
}

// Sends no reset and leaves the outcome's result alone, which still has its initial kWritten. The
// caller must remember that it cancelled and not read the result as success; pagesWritten does
// hold what went out.
void BadgeWriter::Abandon(const Link& link) {
  if (m_phase == Phase::kDone) return;
  if (m_held && link.end) link.end();
  m_held = false;
  m_phase = Phase::kDone;
}

bool BadgeWriter::Check(const Link& link) {
  // Set first because Finish overrides it with kDone; passing every check leaves the writer ready
  // for its first page.
  m_phase = Phase::kPages;
  TagInfo info = ReadTagInfo(m_reader, link);
  if (m_options.wipe) {
    // What an earlier badge left is cleared up to the data area's end, which
    // only the container tells.
    if (!info.hasContainer) return Finish(link, Result::kNoWipeArea, kStartPage, {});
    // Clearing pages join m_pages as ordinary commands, so they get the same lock check, write and
    // read-back as the badge. A badge longer than the data area adds none here and is turned down
    // below for lack of room.
    for (int p = kStartPage + PageCount(); p < info.dataEnd; ++p) {
      m_pages.push_back(PageCommand(p, {0, 0, 0, 0}));
      ++m_outcome.pagesWiped;
    }
  }
  // Includes the clearing pages, so the lock and reach checks cover them too, whereas the room
  // check counts the badge alone.
  const int last = kStartPage + static_cast<int>(m_pages.size()) - 1;
  // Without a container the room and lock checks are skipped and only the reach check remains.
  if (info.hasContainer) {
    m_outcome.pagesHeld = info.dataPages;
    if (info.writeDenied) return Finish(link, Result::kWriteDenied, 3, {});
    if (PageCount() > info.dataPages) return Finish(link, Result::kNoRoom, kStartPage, {});
    // Pages below 16 are covered by the static bits, so a short write saves this read.
    if (last >= 16) ReadDynamicLocks(m_reader, link, &info);
    for (int p = kStartPage; p <= last; ++p)
      if (info.PageLocked(p)) return Finish(link, Result::kPageLocked, p, {});
  }
  // The reader must reach the last page before the first is written.
  if (!m_pages.empty() && m_reader.Reached() < last) {
    Reply r = m_reader.Read(link, last);
    // Only a refusal proves the page out of reach. A read left unanswered for a reason other than
    // a departed tag does not stop the write.
    if (r.answered && r.statusWord != 0x9000) return Finish(link, Result::kUnreachable, last, r);
    if (!r.answered && TagLeft(r.result)) return Finish(link, Result::kTagLeft, kStartPage, r);
  }
  return true;
}

// A page the tag did not take: what it holds now decides what the words say.
bool BadgeWriter::PageNotTaken(const Link& link, int page, const Reply& r) {
  if (!r.answered) {
    // No response at all, or a code that says the card went: the tag left.
    const bool left = TagLeft(r.result) || r.result == 0;
    return Finish(link, left ? Result::kTagLeft : Result::kPageNotSent, page, r);
  }
  // A refusal may have halted the tag: wake it, then ask the page.
  m_reader.NoteRefusal();
  // Without this reset a halted tag could not answer the read that follows.
  if (link.reset) link.reset();
  Reply now = m_reader.Read(link, page);
  if (Ok(now)) {
    m_outcome.pageNowKnown = true;
    m_outcome.pageNow.assign(now.data.begin(), now.data.begin() + 4);
    // The tag stored the page though it said no: it counts as written.
    if (m_outcome.pageNow == PageBytes(m_next))
      m_outcome.pagesWritten = static_cast<int>(m_next) + 1;
  }
  // The result stays kPageRefused even if the page turns out to be stored; only pagesWritten tells
  // the two apart, and the write stops either way.
  return Finish(link, Result::kPageRefused, page, r);
}

// At most one page is written per call, so a caller can show progress or cancel between pages. The
// hold lasts from the first step to the end.
bool BadgeWriter::Step(const Link& link) {
  switch (m_phase) {
    case Phase::kDone:
      return false;
    case Phase::kHold:
      if (link.begin) {
        int32_t rv = link.begin();
        if (rv != 0) {
          m_outcome.pcscCode = rv;
          // The code also goes into the reply, because the words for kTagLeft take it from there
          // and not from pcscCode.
          return Finish(link, TagLeft(rv) ? Result::kTagLeft : Result::kNotHeld, kStartPage,
                        Reply{false, 0, {}, rv, ""});
        }
        m_held = true;
      }
      m_phase = m_options.check ? Phase::kCheck : Phase::kPages;
      return true;
    case Phase::kCheck:
      return Check(link);
    case Phase::kPages: {
      // No pages at all ends as written but never as verified.
      if (m_pages.empty()) return Finish(link, Result::kWritten, kStartPage, {});
      int page = kStartPage + static_cast<int>(m_next);
      Reply r = link.writePage(m_pages[m_next]);
      if (!r.answered || r.statusWord != 0x9000) return PageNotTaken(link, page, r);
      // Counts clearing pages as well, so it can exceed pageCount; FailureText relies on that.
      m_outcome.pagesWritten = static_cast<int>(++m_next);
      m_outcome.reply = r;
      m_outcome.page = page;
      if (m_next < m_pages.size()) return true;
      if (!m_options.verify) return Finish(link, Result::kWritten, page, r);
      m_phase = Phase::kVerify;
      return true;
    }
    case Phase::kVerify:
      return ReadBack(link);
  }
  return false;
}

// One read a step, compared page by page, with m_read keeping the place between steps.
bool BadgeWriter::ReadBack(const Link& link) {
  int page = kStartPage + static_cast<int>(m_read);
  Reply r = m_reader.Read(link, page);
  if (!Ok(r)) {
    if (!r.answered && TagLeft(r.result)) return Finish(link, Result::kTagLeft, page, r);
    return Finish(link, Result::kReadBackFailed, page, r);
  }
  Reply last = m_outcome.reply;
  // Bytes beyond the last page written are ignored: with 6 pages and 16-byte reads, the second
  // read compares two pages and skips the other two.
  for (size_t got = 0; got + 4 <= r.data.size() && m_read < m_pages.size(); got += 4, ++m_read) {
    std::vector<uint8_t> want = PageBytes(m_read);
    std::vector<uint8_t> have(r.data.begin() + got, r.data.begin() + got + 4);
    if (have != want) {
      m_outcome.expected = want;
      Reply at = r;
      // Narrowed to the differing page, so the message shows four bytes against four.
      at.data = have;
      return Finish(link, Result::kReadBackDiffers, kStartPage + static_cast<int>(m_read), at);
    }
  }
  if (m_read < m_pages.size()) return true;
  m_outcome.verified = true;
  // The outcome keeps the last page's own reply.
  return Finish(link, Result::kWritten, kStartPage + PageCount() - 1, last);
}

const Outcome& BadgeWriter::Run(const Link& link) {
  while (Step(link)) {
  }
  return m_outcome;
}

bool HoldsBadge(const Link& link, const std::vector<std::string>& pageCommands, Outcome* out) {
  const size_t want = pageCommands.size() * 4;
  // An empty list is never reported as a badge already there.
  if (want == 0) return false;
  PageReader reader;
  std::vector<uint8_t> have;
  // The last read may bring more than needed: 6 pages want 24 bytes and two 16-byte reads give 32.
  // Only the wanted part is compared.
  while (have.size() < want) {
    Reply r = reader.Read(link, kStartPage + static_cast<int>(have.size() / 4));
    if (!r.answered || r.statusWord != 0x9000 || r.data.size() < 4) break;
    have.insert(have.end(), r.data.begin(), r.data.end() - r.data.size() % 4);
  }
  // A read the tag refused may have halted it: it is left reset.
  if (reader.Refused() && link.reset) link.reset();
  if (have.size() < want) return false;
  for (size_t i = 0; i < pageCommands.size(); ++i) {
    // The page number inside the command is not looked at, so the commands must be in order from
    // kStartPage without gaps.
    const Apdu page = ApduBytes(pageCommands[i]);
    if (page.size() < kPageDataAt + 4) return false;
    if (!std::equal(page.begin() + kPageDataAt, page.begin() + kPageDataAt + 4,
                    have.begin() + static_cast<long>(i * 4)))
      return false;
  }
  *out = Outcome{};
  out->result = Result::kWritten;
  out->verified = true;
  out->pageCount = out->pagesWritten = static_cast<int>(pageCommands.size());
  out->page = kStartPage + out->pageCount - 1;
  return true;
}

std::vector<std::string> BadgePages(const std::string& l1, const std::string& l2,
                                    const std::string& l3) {
  return PageCommands(EncodeBadgeText(ComposeBadgeText(l1, l2, l3)));
}

std::string CommaText(int line, const char* label) {
  // The parentheses make the first sum a std::string; label + " " alone would add two pointers and
  // not compile.
  return label + (" " + std::to_string(line)) +
         " holds a comma, and on the tag a comma separates the badge's lines: it would read as "
         "another line. Nothing was written.";
}

namespace {
std::string Hex(const std::vector<uint8_t>& b) {
  // One character more than the digits while BytesToHex fills it, then cut off: 4 bytes take 9
  // characters and end as 8.
  std::string s(2 * b.size() + 1, '\0');
  BytesToHex(s.data(), b.data(), static_cast<int>(b.size()));
  s.resize(2 * b.size());
  return s;
}
}  // namespace

const char* WrittenWords(bool verified) { return verified ? "written and verified" : "written"; }

std::string OutcomeWords(const Outcome& o) {
  return o.result == Result::kWritten ? WrittenWords(o.verified) : "failed: " + FailureText(o);
}

std::string FailureText(const Outcome& o) {
  char buf[1600];
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", o.reply.statusWord);
  // After a page not taken: what of the new badge is on the tag now.
  std::string after;
  // Used by the results that can occur once pages are going out; those found earlier carry their
  // own closing sentence. With 3 of 10 pages taken, the last case names the first three pages from
  // kStartPage.
  if (o.pagesWritten == 0) {
    after = " Nothing was written.";
  } else if (o.pagesWritten >= o.pageCount) {
    snprintf(buf, sizeof buf,
             " The badge went onto the tag whole; the pages after it were cleared up to page %d "
             "only.",
             kStartPage + o.pagesWritten - 1);
    // Copied out because the cases below fill buf again.
    after = buf;
  } else {
    snprintf(buf, sizeof buf,
             " Later pages were not sent: %d of the badge's %d pages went onto the tag (pages "
             "%d to %d), so the tag now holds part of the new badge and part of the old.",
             o.pagesWritten, o.pageCount, kStartPage, kStartPage + o.pagesWritten - 1);
    after = buf;
  }
  switch (o.result) {
    case Result::kWritten:
      return "";
    case Result::kNotHeld:
      snprintf(buf, sizeof buf,
               "The tag could not be held for this badge alone (0x%08X): %s Nothing was written.",
               static_cast<uint32_t>(o.pcscCode), ResultText(o.pcscCode));
      return buf;
    case Result::kNoRoom:
      snprintf(buf, sizeof buf,
               "The badge needs %d pages from page %d; this tag holds %d. Nothing was written.",
               o.pageCount, kStartPage, o.pagesHeld);
      return buf;
    case Result::kWriteDenied:
      return "The tag is locked: its capability container denies writing. Nothing was written.";
    case Result::kNoWipeArea:
      return "The tag has no capability container to tell where its data area ends, so what "
             "follows the badge cannot be cleared. Nothing was written.";
    case Result::kPageLocked:
      snprintf(buf, sizeof buf,
               "Page %d is locked on this tag, and the badge needs it. Nothing was written.",
               o.page);
      return buf;
    case Result::kUnreachable:
      snprintf(buf, sizeof buf,
               "This reader cannot reach page %d of the tag (%s); the badge needs pages %d to %d. "
               "Nothing was written.",
               o.page, sw, kStartPage, kStartPage + o.pageCount - 1);
      return buf;
    case Result::kPageRefused: {
      snprintf(buf, sizeof buf, "Page %d was not written: the tag answered %s.", o.page, sw);
      std::string text = buf;
      // Pages before the refused one number page - kStartPage, so one more than that means
      // PageNotTaken found the new bytes in it: for the fourth page, 4 > 3 is stored and 3 > 3 is
      // not.
      const bool stored = o.pageNowKnown && o.pagesWritten > o.page - kStartPage;
      if (stored)
        text += " The tag stored it all the same.";
      else if (o.pageNowKnown)
        text += " Page " + std::to_string(o.page) + " now holds " + Hex(o.pageNow) + ".";
      else
        text += " What page " + std::to_string(o.page) + " holds now is unknown.";
      return text + after;
    }
    case Result::kPageNotSent:
      snprintf(buf, sizeof buf, "Page %d was not written: %s.", o.page,
               WithResultText(o.reply.failure, o.reply.result).c_str());
      return buf + after;
    case Result::kTagLeft:
      // A result of 0 means there was no code to show, so the sentence leaves it out.
      if (o.reply.result != 0)
        snprintf(buf, sizeof buf,
                 "The tag left the reader (or was reset) at page %d (0x%08X), and the Write was "
                 "not resumed.",
                 o.page, static_cast<uint32_t>(o.reply.result));
      else
        snprintf(buf, sizeof buf,
                 "The tag left the reader (or was reset) at page %d, and the Write was not "
                 "resumed.",
                 o.page);
      return buf + after;
    case Result::kReadBackFailed:
      return "Page " + std::to_string(o.page) + " could not be read back: " +
             (o.reply.answered ? "the tag answered " + Hex(o.reply.data) + "(" + sw + ")."
                               : WithResultText(o.reply.failure, o.reply.result) + ".") +
             " The badge was written but not checked.";
    case Result::kReadBackDiffers:
      return "Page " + std::to_string(o.page) + " reads back " + Hex(o.reply.data) + ", not " +
             Hex(o.expected) + ": the badge on the tag is not the one written.";
  }
  return "";
}

}  // namespace badge
