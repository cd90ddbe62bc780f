// Talks to the rig's virtual tag (CORVANE_VTAG_CTL) and waits on the
// private pcscd (PCSCLITE_CSOCK_NAME) for what the tag did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VTag {
 public:
  VTag();
  ~VTag();
  // Sends one command; returns the reply after "ok" (fails the test on "err").
  std::string Cmd(const std::string& line);
  void Place(int slot, bool wait = true);
  void Lift(int slot, bool wait = true);
  std::vector<uint8_t> Dump(int slot);
  std::vector<uint8_t> Page(int slot, int page);  // four bytes
  // `n` bytes of the tag's memory from the start of `page`.
  std::vector<uint8_t> Pages(int slot, int page, size_t n);
  // Takes the tag away and lays another one: UID `uid`, its user pages AA
  // unless `keepPages` (the same tag laid again).
  void Swap(int slot, const std::string& uid, bool keepPages = false);
  long Count(int slot);
  // Waits until the daemon sees the slot's reader with (or without) a card.
  static bool WaitPresent(int slot, bool present, int ms = 5000);
  static std::string ReaderName(int slot);
  // Stops the rig's pcscd and keeps it stopped (true), or lets it start again.
  static void HoldService(bool hold);
  // From the daemon's next start on, it lists two more readers ("Corvane
  // Plugged PCD 00 00" and "... 00 01", no tag on them), or no longer does.
  static void PlugReaders(bool plugged);

 private:
  int m_fd = -1;
};

std::vector<uint8_t> Bytes(const std::string& hex);

// Another program holding the tag on a reader: an exclusive connection, or a
// shared one inside a transaction. Let go on Release or at the end.
class OtherProgram {
 public:
  OtherProgram(int slot, unsigned long share, bool transaction = false);
  ~OtherProgram() { Release(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  void Release();

 private:
  long m_ctx = 0, m_card = 0;
  bool m_transaction = false;
};
