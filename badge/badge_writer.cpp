#include "badge/badge_writer.h"

#include <cctype>
#include <cstdio>

#include "badge/badge.h"

namespace badge {

BadgeWriter::BadgeWriter(std::vector<std::string> pageCommands, Options options)
    : m_pages(std::move(pageCommands)), m_options(options) {
  m_outcome.pageCount = static_cast<int>(m_pages.size());
}

bool BadgeWriter::Finish(Result r, int page, const Reply& reply) {
  m_done = true;
  m_outcome.result = r;
  m_outcome.page = page;
  m_outcome.reply = reply;
  return false;
}

bool BadgeWriter::Step(const SendFn& send) {
  if (m_done) return false;
  if (m_next < m_pages.size()) {
    int page = kStartPage + static_cast<int>(m_next);
    Reply r = send(m_pages[m_next]);
    if (!r.answered) return Finish(Result::kPageNotSent, page, r);
    if (r.statusWord != 0x9000) return Finish(Result::kPageRefused, page, r);
    m_outcome.pagesWritten = static_cast<int>(++m_next);
    m_outcome.reply = r;
    m_outcome.page = page;
    if (m_next < m_pages.size() || (m_options.verify && !m_pages.empty())) return true;
    m_done = true;
    return false;
  }
  // Read back, one page per read.
  int page = kStartPage + static_cast<int>(m_read);
  char read[16];
  snprintf(read, sizeof read, "FFB000%02X04", page);
  Reply r = send(read);
  if (!r.answered || r.statusWord != 0x9000) return Finish(Result::kReadBackFailed, page, r);
  std::string want = m_pages[m_read].substr(10);
  for (char& c : want) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (r.data != want) {
    m_outcome.expected = want;
    return Finish(Result::kReadBackDiffers, page, r);
  }
  if (++m_read < m_pages.size()) return true;
  m_outcome.verified = true;
  m_done = true;
  return false;
}

const Outcome& BadgeWriter::Run(const SendFn& send) {
  while (Step(send)) {
  }
  return m_outcome;
}

std::vector<std::string> BadgePages(const std::string& l1, const std::string& l2,
                                    const std::string& l3) {
  return PageCommands(EncodeBadgeText(ComposeBadgeText(l1, l2, l3)));
}

std::string FailureText(const Outcome& o) {
  char buf[1400];
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", o.reply.statusWord);
  switch (o.result) {
    case Result::kWritten:
      return "";
    case Result::kPageRefused:
      snprintf(buf, sizeof buf,
               "Page %d was not written: the tag answered %s. Later pages were not sent.", o.page,
               sw);
      return buf;
    case Result::kPageNotSent:
      snprintf(buf, sizeof buf, "Page %d was not written: %s. Later pages were not sent.", o.page,
               o.reply.failure.c_str());
      return buf;
    case Result::kReadBackFailed:
      return "Page " + std::to_string(o.page) + " could not be read back: " +
             (o.reply.answered ? "the tag answered " + o.reply.data + "(" + sw + ")"
                               : o.reply.failure);
    case Result::kReadBackDiffers:
      return "Page " + std::to_string(o.page) + " reads back " + o.reply.data + ", not " +
             o.expected + ".";
  }
  return "";
}

}  // namespace badge
