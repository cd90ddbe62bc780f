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
  long Count(int slot);
  // Waits until the daemon sees the slot's reader with (or without) a card.
  static bool WaitPresent(int slot, bool present, int ms = 5000);
  static std::string ReaderName(int slot);
  // Stops the rig's pcscd and keeps it stopped (true), or lets it start again.
  static void HoldService(bool hold);

 private:
  int m_fd = -1;
};

std::vector<uint8_t> Bytes(const std::string& hex);
