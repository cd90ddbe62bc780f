/*
 * Drives the virtual tag over a Unix socket with one text line per command and one line back, and
 * watches the effect through PC/SC. Placing or lifting a tag can wait until the daemon reports the
 * change, so a test does not run ahead of it. Other helpers change files in the rig's directory or
 * act as a second program holding the card. Problems are mostly reported as non-fatal test
 * failures, so a test carries on after them.
 */
#include "tests/support/vtag_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// Reads two digits a byte: "04A2" gives 0x04, 0xA2. An odd last digit is dropped, and a pair that
// does not start with a number makes stoi throw.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

VTag::VTag() {
  const char* path = getenv("CORVANE_VTAG_CTL");
  if (!path) {
    ADD_FAILURE() << "CORVANE_VTAG_CTL is not set: run this test under tools/rig";
    return;
  }
  m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // One byte less than the array is copied; the zeroed structure then supplies the terminating NUL
  // even for a path that is cut.
  strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    ADD_FAILURE() << "cannot reach the virtual tag at " << path;
}

VTag::~VTag() {
  if (m_fd >= 0) close(m_fd);
}

std::string VTag::Cmd(const std::string& line) {
  std::string l = line + "\n";
  // MSG_NOSIGNAL turns a closed connection into an error here; a SIGPIPE would end the whole test
  // program.
  if (send(m_fd, l.data(), l.size(), MSG_NOSIGNAL) < 0) {
    ADD_FAILURE() << "virtual tag gone";
    return "";
  }
  std::string reply;
  char c;
  while (recv(m_fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  // The reply must start with "ok". What follows that and a space is returned: "ok 12" gives "12",
  // and a bare "ok" gives an empty string.
  EXPECT_EQ(reply.rfind("ok", 0), 0u) << line << " -> " << reply;
  return reply.size() > 3 ? reply.substr(3) : "";
}

void VTag::Place(int slot, bool wait) {
  Cmd("place " + std::to_string(slot));
  if (wait) {
    EXPECT_TRUE(WaitPresent(slot, true)) << "tag " << slot << " not seen";
  }
}

void VTag::Lift(int slot, bool wait) {
  Cmd("lift " + std::to_string(slot));
  if (wait) {
    EXPECT_TRUE(WaitPresent(slot, false)) << "tag " << slot << " still seen";
  }
}

std::vector<uint8_t> VTag::Dump(int slot) { return Bytes(Cmd("dump " + std::to_string(slot))); }

std::vector<uint8_t> VTag::Page(int slot, int page) { return Pages(slot, page, 4); }

std::vector<uint8_t> VTag::Pages(int slot, int page, size_t n) {
  std::vector<uint8_t> m = Dump(slot);
  // Pages are 4 bytes long: page 4 with n = 16 takes bytes 16 to 31. The dump must reach that far,
  // as the range is not checked.
  return std::vector<uint8_t>(m.begin() + page * 4, m.begin() + page * 4 + n);
}

// The tag is lifted before its UID changes and placed again afterwards, so the daemon sees one
// card leave and another arrive. Unless keepPages is set, the fill command is sent in between.
void VTag::Swap(int slot, const std::string& uid, bool keepPages) {
  Lift(slot);
  Cmd("uid " + std::to_string(slot) + " " + uid);
  if (!keepPages) Cmd("fill " + std::to_string(slot) + " AA");
  Place(slot);
}

// Needs a number in the reply: stol throws on an empty one.
long VTag::Count(int slot) { return std::stol(Cmd("count " + std::to_string(slot))); }

void VTag::HoldService(bool hold) {
  std::string dir = getenv("CORVANE_RIG_DIR");
  if (!hold) {
    remove((dir + "/pcscd.hold").c_str());
    return;
  }
  // The hold file is created before the daemon is told to stop.
  std::ofstream(dir + "/pcscd.hold") << "";
  std::ifstream in(dir + "/pcscd.pid");
  pid_t pid = 0;
  in >> pid;
  // A missing pid file leaves 0, and kill with 0 would signal the test's own process group.
  if (pid > 0) kill(pid, SIGTERM);
}

void VTag::PlugReaders(bool plugged) {
  // Another vpcd driver entry in the rig's reader configuration: the daemon
  // reads it when it starts.
  const std::string dir = getenv("CORVANE_RIG_DIR");
  const std::string conf = dir + "/conf/plugged";
  // Only the file changes here; this call does not restart the daemon.
  if (!plugged) {
    remove(conf.c_str());
    return;
  }
  std::ofstream(conf)
      << "FRIENDLYNAME \"Corvane Plugged PCD\"\nDEVICENAME /dev/null:35970\nLIBPATH " << dir
      << "/libifdvpcd.so\n";
}

// Slot 0 gives "Corvane Virtual PCD 00 00" and slot 3 gives "Corvane Virtual PCD 2 00 01".
std::string VTag::ReaderName(int slot) {
  // Two slots a device: a rig with four readers has a second one.
  return std::string("Corvane Virtual PCD ") + (slot < 2 ? "" : "2 ") + "00 0" +
         std::to_string(slot % 2);
}

bool VTag::WaitPresent(int slot, bool present, int ms) {
  // The daemon may be starting: its context comes when it answers.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  SCARDCONTEXT ctx;
  // Shares its deadline with the loop below, so time spent waiting for the daemon shortens the
  // wait for the card.
  while (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string name = ReaderName(slot);
  SCARD_READERSTATE st{};
  st.szReader = name.c_str();
  st.dwCurrentState = SCARD_STATE_UNAWARE;
  bool ok = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // The first call, made with an unaware state, reports the present state at once. Later ones
    // wait up to 200 ms, so the deadline is checked regularly.
    LONG rv = SCardGetStatusChange(ctx, 200, &st, 1);
    if (rv == SCARD_S_SUCCESS || st.dwCurrentState == SCARD_STATE_UNAWARE) {
      bool has = st.dwEventState & SCARD_STATE_PRESENT;
      if (has == present && !(st.dwEventState & SCARD_STATE_UNAVAILABLE)) {
        ok = true;
        break;
      }
      // Handing back the state just seen makes the next call wait for a change from it.
      st.dwCurrentState = st.dwEventState & ~SCARD_STATE_CHANGED;
    }
    // A reader not listed yet is unknown to the daemon for a moment.
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  SCardReleaseContext(ctx);
  return ok;
}

// Connects in a context of its own, as another program would, and keeps the card until Release.
// The share mode and the optional transaction decide how far others are shut out.
OtherProgram::OtherProgram(int slot, unsigned long share, bool transaction)
    : m_transaction(transaction) {
  SCARDCONTEXT ctx = 0;
  SCARDHANDLE card = 0;
  DWORD proto = 0;
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx), SCARD_S_SUCCESS);
  EXPECT_EQ(SCardConnect(ctx, VTag::ReaderName(slot).c_str(), share,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &proto),
            SCARD_S_SUCCESS);
  if (transaction) {
    EXPECT_EQ(SCardBeginTransaction(card), SCARD_S_SUCCESS);
  }
  m_ctx = static_cast<long>(ctx);
  m_card = static_cast<long>(card);
}

void OtherProgram::Release() {
  // A cleared context marks the work as done, so a second call does nothing.
  if (!m_ctx) return;
  // Undone in reverse order: transaction, card, context. SCARD_LEAVE_CARD ends the hold without
  // resetting the card.
  if (m_transaction) SCardEndTransaction(static_cast<SCARDHANDLE>(m_card), SCARD_LEAVE_CARD);
  SCardDisconnect(static_cast<SCARDHANDLE>(m_card), SCARD_LEAVE_CARD);
  SCardReleaseContext(static_cast<SCARDCONTEXT>(m_ctx));
  m_ctx = 0;
}
