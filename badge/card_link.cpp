/*
 * Turns PC/SC transmits into Reply values and bundles the card manager's operations into the Link
 * that a badge is written through.
 */
#include "badge/card_link.h"

#include <memory>
#include <optional>

namespace badge {

Reply Send(const scard::Card& card, const Apdu& apdu) {
  scard::Response response;
  const scard::Rv rv = card.Transmit(apdu, &response);
  Reply r;
  r.failure = scard::TransmitProblem(rv, response, scard::Hex(apdu));
  r.answered = r.failure.empty();
  r.result = rv.value();
  if (r.answered) {
    r.statusWord = response.sw;
    r.data = std::move(response.data);
  }
  return r;
}

Link CardLink(CSCardmgr& m) {
  Link link;
  link.writePage = CardSend(m);
  link.read = CardSend(m);
  // The begin and end lambdas share this holder, so the transaction opened by one can be released
  // by the other.
  auto hold = std::make_shared<std::optional<scard::Transaction>>();
  link.begin = [&m, hold] { return hold->emplace(m.card()).rv().value(); };
  link.end = [hold] { hold->reset(); };
  link.reset = [&m] { return m.WarmReset(); };
  return link;
}

}  // namespace badge
