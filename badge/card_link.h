// The badge writer's and reader's way to a card: the card manager's
// connection, in bytes.
#pragma once

#include "badge/badge_writer.h"
#include "scard/pcsc.h"
#include "scard/sc_cardmgr.h"

namespace badge {

// One APDU to the card, as the writer sees its reply.
Reply Send(const scard::Card& card, const Apdu& apdu);

// Sends each APDU straight to the card manager's connected card.
inline SendFn CardSend(const CSCardmgr& m) {
  return [&m](const Apdu& apdu) { return Send(m.card(), apdu); };
}

// A link straight to the card, held in one transaction while a badge is
// written, and reset when a refusal may have halted the tag.
Link CardLink(CSCardmgr& m);

}  // namespace badge
