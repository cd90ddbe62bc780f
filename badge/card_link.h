// The badge writer's and reader's way to a card through the card manager.
#pragma once

#include "apdu/apdu_run.h"
#include "badge/badge_writer.h"
#include "scard/sc_cardmgr.h"

namespace badge {

// What a send through the card manager came to, as the writer sees it.
inline Reply ReplyOf(const ApduSend& s) {
  std::vector<uint8_t> data(s.response.size() / 2);
  HexToBytes(data.data(), s.response.c_str(), static_cast<int>(s.response.size()));
  return Reply{s.sent, s.statusWord, std::move(data), s.result, s.failure};
}

// Sends each APDU straight to the card manager's connected card.
inline SendFn CardSend(CSCardmgr& m) {
  return [&m](const std::string& apdu) { return ReplyOf(SendApdu(m, apdu.c_str())); };
}

// A link straight to the card, held in one transaction while a badge is
// written, and reset when a refusal may have halted the tag.
inline Link CardLink(CSCardmgr& m) {
  Link link;
  link.writePage = CardSend(m);
  link.read = CardSend(m);
  link.begin = [&m] { return m.BeginTransaction(); };
  link.end = [&m] { m.EndTransaction(); };
  link.reset = [&m] { return m.WarmReset(); };
  return link;
}

}  // namespace badge
