#include "badge/badge_writer.h"

#include <cctype>
#include <cstdio>

#include "badge/badge.h"
#include "scard/result_text.h"

namespace badge {

namespace {

// Pages a READ BINARY of 16 bytes gives on a Type 2 tag.
constexpr int kPagesPerRead = 4;

std::string ReadCommand(int page, int bytes) {
  char read[16];
  snprintf(read, sizeof read, "FFB000%02X%02X", page, bytes & 0xFF);
  return read;
}

int HexByte(const std::string& hex, size_t i) {
  return i * 2 + 2 <= hex.size() ? std::stoi(hex.substr(i * 2, 2), nullptr, 16) : -1;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TagInfo ReadTagInfo(const SendFn& read) {
  TagInfo info;
  Reply r = read(ReadCommand(2, 16));
  if (!r.answered || r.statusWord != 0x9000 || r.data.size() < 16) return info;
  info.staticLocks = static_cast<unsigned>(HexByte(r.data, 2) | HexByte(r.data, 3) << 8);
  if (HexByte(r.data, 4) != 0xE1) return info;
  info.hasContainer = true;
  info.dataPages = HexByte(r.data, 6) * 8 / 4;
  // Low nibble of byte 3: write access, 0 granted.
  info.writeDenied = (HexByte(r.data, 7) & 0x0F) != 0;
  return info;
}

BadgeWriter::BadgeWriter(std::vector<std::string> pageCommands, Options options)
    : m_pages(std::move(pageCommands)), m_options(options) {
  m_outcome.pageCount = static_cast<int>(m_pages.size());
}

bool BadgeWriter::Finish(const Link& link, Result r, int page, const Reply& reply) {
  if (m_held && link.end) link.end();
  m_held = false;
  m_phase = Phase::kDone;
  m_outcome.result = r;
  m_outcome.page = page;
  m_outcome.reply = reply;
  return false;
}

void BadgeWriter::Abandon(const Link& link) {
  if (m_phase == Phase::kDone) return;
  if (m_held && link.end) link.end();
  m_held = false;
  m_phase = Phase::kDone;
}

bool BadgeWriter::Step(const Link& link) {
  switch (m_phase) {
    case Phase::kDone:
      return false;
    case Phase::kHold:
      if (link.begin) {
        int32_t rv = link.begin();
        if (rv != 0) {
          m_outcome.pcscCode = rv;
          return Finish(link, Result::kNotHeld, kStartPage, {});
        }
        m_held = true;
      }
      m_phase = m_options.check ? Phase::kCheck : Phase::kPages;
      return true;
    case Phase::kCheck: {
      TagInfo info = ReadTagInfo(link.read);
      m_phase = Phase::kPages;
      if (!info.hasContainer) return true;  // the tag's own refusal will stop the write
      m_outcome.pagesHeld = info.dataPages;
      if (info.writeDenied) return Finish(link, Result::kWriteDenied, 3, {});
      if (PageCount() > info.dataPages) return Finish(link, Result::kNoRoom, kStartPage, {});
      for (int p = kStartPage; p < kStartPage + PageCount(); ++p)
        if (info.PageLocked(p)) return Finish(link, Result::kPageLocked, p, {});
      return true;
    }
    case Phase::kPages: {
      if (m_pages.empty()) return Finish(link, Result::kWritten, kStartPage, {});
      int page = kStartPage + static_cast<int>(m_next);
      Reply r = link.writePage(m_pages[m_next]);
      if (!r.answered) return Finish(link, Result::kPageNotSent, page, r);
      if (r.statusWord != 0x9000) return Finish(link, Result::kPageRefused, page, r);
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

bool BadgeWriter::ReadBack(const Link& link) {
  // As many pages per read as the tag gives; one page when a longer read is refused.
  int page = kStartPage + static_cast<int>(m_read);
  Reply r = link.read(ReadCommand(page, 4 * kPagesPerRead));
  if (!r.answered || r.statusWord != 0x9000 || r.data.size() < 8)
    r = link.read(ReadCommand(page, 4));
  if (!r.answered || r.statusWord != 0x9000 || r.data.size() < 8)
    return Finish(link, Result::kReadBackFailed, page, r);
  Reply last = m_outcome.reply;
  for (size_t got = 0; got + 8 <= r.data.size() && m_read < m_pages.size(); got += 8, ++m_read) {
    std::string want = Upper(m_pages[m_read].substr(10));
    std::string have = Upper(r.data.substr(got, 8));
    if (have != want) {
      m_outcome.expected = want;
      Reply at = r;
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

std::vector<std::string> BadgePages(const std::string& l1, const std::string& l2,
                                    const std::string& l3) {
  return PageCommands(EncodeBadgeText(ComposeBadgeText(l1, l2, l3)));
}

int LineWithComma(const std::string lines[3]) {
  for (int i = 0; i < 3; ++i)
    if (lines[i].find(',') != std::string::npos) return i + 1;
  return 0;
}

std::string CommaText(int line, const char* label) {
  return label + (" " + std::to_string(line)) +
         " holds a comma, and on the tag a comma separates the badge's lines: it would read as "
         "another line. Nothing was written.";
}

std::string FailureText(const Outcome& o) {
  char buf[1600];
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", o.reply.statusWord);
  // After a page not taken: what of the new badge is on the tag now.
  std::string after;
  if (o.pagesWritten == 0) {
    after = " Nothing was written.";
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
    case Result::kPageLocked:
      snprintf(buf, sizeof buf,
               "Page %d is locked on this tag, and the badge needs it. Nothing was written.",
               o.page);
      return buf;
    case Result::kPageRefused:
      snprintf(buf, sizeof buf, "Page %d was not written: the tag answered %s.", o.page, sw);
      return buf + after;
    case Result::kPageNotSent:
      snprintf(buf, sizeof buf, "Page %d was not written: %s.", o.page,
               WithResultText(o.reply.failure, o.reply.result).c_str());
      return buf + after;
    case Result::kReadBackFailed:
      return "Page " + std::to_string(o.page) + " could not be read back: " +
             (o.reply.answered ? "the tag answered " + o.reply.data + "(" + sw + ")."
                               : WithResultText(o.reply.failure, o.reply.result) + ".") +
             " The badge was written but not checked.";
    case Result::kReadBackDiffers:
      return "Page " + std::to_string(o.page) + " reads back " + o.reply.data + ", not " +
             o.expected + ": the badge on the tag is not the one written.";
  }
  return "";
}

}  // namespace badge
