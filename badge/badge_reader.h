// A badge read back from a tag as its three lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "badge/badge_writer.h"

namespace badge {

struct ReadOutcome {
  enum class Result { kRead, kNotRead, kNoBadge };
  Result result = Result::kNotRead;
  std::string lines[3];  // Windows-1252
  int page = 0;          // kNotRead: the page that could not be read
  Reply reply;           // kNotRead: the tag's reply
  std::string why;       // kNoBadge: what the bytes are not
};

// Reads from the start page to the end marker (FE), the badge's last comma or
// the data area's end, as the reader allows, and turns the bytes back into
// text. A tag a refused read may have halted is reset on the way out.
ReadOutcome ReadBadge(const Link& link);
// The badge text of the bytes from the start page, or why they hold none.
bool DecodeBadge(const std::vector<uint8_t>& bytes, std::string lines[3], std::string* why);

std::string ReadFailureText(const ReadOutcome& o);

}  // namespace badge
