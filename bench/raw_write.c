/* A bare PC/SC client making the calls a badge write makes: one context, the
 * reader list, one connect, the state, a transaction with the check of pages
 * 2 and 3 (and the dynamic locks and the last page), the page commands given
 * as arguments and the read-back, four pages a read. The floor corvane-cli write is held against.
 *
 *   bench_raw_write PAGE_COMMAND...   (hex, as corvane-cli write --dry-run prints them) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winscard.h>

static int Send(SCARDHANDLE card, DWORD proto, const char* hex) {
  BYTE cmd[300], resp[300];
  size_t n = strlen(hex) / 2;
  for (size_t i = 0; i < n && i < sizeof cmd; ++i) {
    unsigned v;
    sscanf(hex + 2 * i, "%2x", &v);
    cmd[i] = (BYTE)v;
  }
  SCARD_IO_REQUEST pci = {proto, sizeof(SCARD_IO_REQUEST)};
  DWORD len = sizeof resp;
  if (SCardTransmit(card, &pci, cmd, (DWORD)n, NULL, resp, &len) != SCARD_S_SUCCESS || len < 2)
    return 0;
  return resp[len - 2] == 0x90 && resp[len - 1] == 0x00;
}

int main(int argc, char** argv) {
  SCARDCONTEXT ctx;
  if (SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &ctx) != SCARD_S_SUCCESS) return 2;
  char readers[2048];
  DWORD len = sizeof readers;
  SCARDHANDLE card;
  DWORD proto, state, alen = 40, nlen = 300;
  BYTE atr[40];
  char name[300];
  int ok = 0;
  if (SCardListReaders(ctx, NULL, readers, &len) == SCARD_S_SUCCESS &&
      SCardConnect(ctx, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                   &proto) == SCARD_S_SUCCESS) {
    SCardStatus(card, name, &nlen, &state, &proto, atr, &alen);
    /* The checks: pages 2 to 5, the dynamic lock page of an NTAG213 for a badge
     * past page 15, and the last page when no read reached it yet. */
    int last = 4 + argc - 2, reached = 5;
    ok = SCardBeginTransaction(card) == SCARD_S_SUCCESS && Send(card, proto, "FFB0000210");
    if (ok && last >= 16) ok = Send(card, proto, "FFB0002810"), reached = 43;
    if (ok && reached < last) {
      char read[24];
      snprintf(read, sizeof read, "FFB000%02X10", last);
      ok = Send(card, proto, read);
    }
    for (int i = 1; ok && i < argc; ++i) ok = Send(card, proto, argv[i]);
    for (int p = 0; ok && p < argc - 1; p += 4) {
      char read[24];
      snprintf(read, sizeof read, "FFB000%02X10", 4 + p);
      ok = Send(card, proto, read);
    }
    SCardEndTransaction(card, SCARD_LEAVE_CARD);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
  }
  SCardReleaseContext(ctx);
  return ok ? 0 : 1;
}
