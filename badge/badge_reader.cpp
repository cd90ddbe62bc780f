#include "badge/badge_reader.h"

#include <cstdio>

#include "badge/badge.h"

namespace badge {

namespace {

// Without a container, no badge runs past this page.
constexpr int kLastPageWithoutContainer = 255;

// The Windows-1252 byte whose code is `code` (one or two bytes, hex); -1 when none.
int CharOfCode(const std::string& code) {
  for (int r = 0; r < CharCodeRowCount(); ++r)
    if (CharCode(CharCodeRowChar(r)) == code)
      return static_cast<unsigned char>(CharCodeRowChar(r)[0]);
  return -1;
}

}  // namespace

bool DecodeBadge(const std::vector<uint8_t>& bytes, std::string lines[3], std::string* why) {
  size_t n = bytes.size();
  if (n == 0 || bytes[0] != 0x2C) {
    *why = "it does not begin with a comma";
    return false;
  }
  int field = 0;
  std::string text;
  for (size_t i = 1; i < n; ++i) {
    int b = bytes[i];
    if (b == 0x2C) {
      lines[field++] = text;
      text.clear();
      if (field == 3) return true;
      continue;
    }
    if (b == 0xFE) break;
    char code[8];
    int len = 1;
    if (b == 0xC3 && i + 1 < n) {
      snprintf(code, sizeof code, "C3%02X", bytes[i + 1]);
      len = 2;
    } else {
      snprintf(code, sizeof code, "%02X", b);
    }
    int ch = CharOfCode(code);
    if (ch < 0) {
      *why = std::string("byte ") + std::to_string(i) + " (" + code + ") is no badge character";
      return false;
    }
    text += static_cast<char>(ch);
    i += static_cast<size_t>(len - 1);
  }
  *why = "it ends inside line " + std::to_string(field + 1);
  return false;
}

ReadOutcome ReadBadge(const Link& link) {
  ReadOutcome out;
  PageReader reader;
  TagInfo info = ReadTagInfo(reader, link);
  int end = info.hasContainer ? info.dataEnd : kLastPageWithoutContainer + 1;
  std::vector<uint8_t> bytes;
  int commas = 0;
  bool done = false, failed = false;
  for (int page = kStartPage; page < end && !done;) {
    Reply r = reader.Read(link, page);
    if (!r.answered || r.statusWord != 0x9000 || r.data.size() < 4) {
      // Past the tag's end the tag refuses: what came is all there is. No
      // answer at all is a tag gone mid-read, never the data's end.
      if (!bytes.empty() && r.answered) break;
      out.page = page;
      out.reply = r;
      failed = true;
      break;
    }
    // As many whole pages as the tag gave.
    size_t from = bytes.size();
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    page += static_cast<int>(r.data.size() / 4);
    // Enough once the marker or the badge's fourth comma is in.
    for (size_t i = from; i < bytes.size() && !done; ++i)
      done = bytes[i] == 0xFE || (bytes[i] == 0x2C && ++commas == 4);
  }
  // A read the tag refused may have halted it: it is left reset.
  if (reader.Refused() && link.reset) link.reset();
  if (failed || bytes.empty()) return out;
  if (info.hasContainer && bytes.size() > static_cast<size_t>(info.dataPages) * 4)
    bytes.resize(static_cast<size_t>(info.dataPages) * 4);
  std::string why;
  if (!DecodeBadge(bytes, out.lines, &why)) {
    out.result = ReadOutcome::Result::kNoBadge;
    out.why = why;
    return out;
  }
  out.result = ReadOutcome::Result::kRead;
  return out;
}

std::string ReadFailureText(const ReadOutcome& o) {
  char buf[1400];
  switch (o.result) {
    case ReadOutcome::Result::kRead:
      return "";
    case ReadOutcome::Result::kNoBadge:
      return "The tag holds no badge: " + o.why + ".";
    case ReadOutcome::Result::kNotRead:
      if (o.reply.answered)
        snprintf(buf, sizeof buf, "Page %d could not be read: the tag answered %04X.", o.page,
                 o.reply.statusWord);
      else
        snprintf(buf, sizeof buf, "Page %d could not be read: %s", o.page, o.reply.failure.c_str());
      return buf;
  }
  return "";
}

}  // namespace badge
