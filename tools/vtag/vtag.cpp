// corvane-vtag: a virtual NFC Type 2 tag (NTAG213 unless told another type)
// behind a contactless reader of a chosen class, speaking the vpcd protocol. One process serves
// both vpcd slots and takes commands on a Unix socket so tests can place, lift and break the tag.
//
//   corvane-vtag --ctl PATH [--host 127.0.0.1] [--port 35963] [--place 0,1]
//   corvane-vtag --wait-ready SECONDS [--present 0,1] [--absent 0,1]   (pcsc
//                client: waits for the daemon named by PCSCLITE_CSOCK_NAME to
//                list its readers, with a card on some and none on others)
//   corvane-vtag [--ctl PATH] --send LINE [--send LINE...]   (sends control
//                lines to a running tag, CORVANE_VTAG_CTL unless --ctl; prints
//                each reply's text, exits 1 when the tag refused a line)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "badge/tag_types.h"

namespace {

using badge::TagType;

// Memory, container, lock bytes and ATR card name: the table the badge
// writer reads tags by, so the two never disagree.
constexpr int kFirstUserPage = badge::kDataAreaStart;

// How the reader in front of the tag behaves.
enum class Reader {
  kStandard,  // reads up to 16 bytes with rollover; a refused page: 6A82 (read), 6300 (write)
  kAcr122u,   // Le above 16: 6300; a refusal halts the tag until a reset: 6300 from then on
  kUtrust,    // every read gives exactly one page and 9000
  kOmnikey,   // pages from 0x10 on cannot be addressed: 6A82
  kPr533,     // Le above 16: 6C10
};
const struct {
  const char* name;
  Reader reader;
} kReaders[] = {{"standard", Reader::kStandard},
                {"acr122u", Reader::kAcr122u},
                {"utrust", Reader::kUtrust},
                {"omnikey", Reader::kOmnikey},
                {"pr533", Reader::kPr533}};

// The ATR a PC/SC reader gives a storage card: RID A0 00 00 03 06, the
// standard (03: ISO 14443 A part 3), the card name, and the check byte.
std::vector<uint8_t> StorageAtr(uint8_t cardName) {
  std::vector<uint8_t> a = {0x3B, 0x8F, 0x80, 0x01, 0x80,     0x4F, 0x0C, 0xA0, 0x00, 0x00,
                            0x03, 0x06, 0x03, 0x00, cardName, 0x00, 0x00, 0x00, 0x00};
  uint8_t tck = 0;
  for (size_t i = 1; i < a.size(); ++i) tck ^= a[i];
  a.push_back(tck);
  return a;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::optional<std::vector<uint8_t>> Unhex(const std::string& s) {
  if (s.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    std::string pair = s.substr(i, 2);
    long v = strtol(pair.c_str(), &end, 16);
    if (*end) return std::nullopt;
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

struct Slot {
  int index = 0;
  bool placed = false;
  int fd = -1;
  std::vector<uint8_t> rx;
  const TagType* type = nullptr;
  Reader reader = Reader::kStandard;
  std::vector<uint8_t> mem;
  int end_user_page = 0;
  std::vector<uint8_t> atr;
  std::optional<uint16_t> fail_sw;  // answer the next APDU with this
  uint16_t uid_sw = 0x9000;         // GET UID's answer: a reader that gives none
  int drop_after = -1;              // APDUs to answer before dropping the link
  long apdus = 0;
  int64_t first_apdu_ns = 0;  // CLOCK_MONOTONIC of the first APDU since the last place
  bool powered = false;
  bool halted = false;     // the tag refused a command on a halting reader
  bool read_only = false;  // every write refused, whatever the container says

  Slot() { SetType(*badge::TagTypeByName("ntag213")); }
  // A new tag of the type: its UID kept, a fresh container, nothing locked.
  void SetType(const TagType& t) {
    std::vector<uint8_t> uid =
        mem.empty() ? std::vector<uint8_t>{0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC} : Uid();
    type = &t;
    mem.assign(t.pages * 4, 0);
    SetUid(uid);
    mem[12] = 0xE1, mem[13] = 0x10, mem[14] = t.ccSize, mem[15] = 0x00;
    end_user_page = t.userEnd;
    atr = StorageAtr(t.cardName);
  }
  // Seven UID bytes with their check bytes, as a Type 2 tag keeps them.
  void SetUid(const std::vector<uint8_t>& uid) {
    mem[0] = uid[0], mem[1] = uid[1], mem[2] = uid[2], mem[3] = 0x88 ^ uid[0] ^ uid[1] ^ uid[2];
    mem[4] = uid[3], mem[5] = uid[4], mem[6] = uid[5], mem[7] = uid[6];
    mem[8] = uid[3] ^ uid[4] ^ uid[5] ^ uid[6];
  }
  std::vector<uint8_t> Uid() const {
    return {mem[0], mem[1], mem[2], mem[4], mem[5], mem[6], mem[7]};
  }
  int Pages() const { return type->pages; }
  bool Locked(int page) const {
    // Static lock bits in page 2: byte 2 bits 3..7 lock pages 3..7, byte 3 pages 8..15.
    unsigned locks = mem[10] | mem[11] << 8;
    if (page < 16) return (locks >> page) & 1;
    if (type->dynLockPage < 0 || page >= type->dynLockPage) return false;
    int bit = (page - 16) / type->pagesPerBit;
    int at = type->dynLockPage * 4 + bit / 8;
    return bit < 16 && (mem[at] >> (bit % 8)) & 1;
  }
};

std::vector<uint8_t> Sw(std::vector<uint8_t> data, uint16_t w) {
  data.push_back(w >> 8);
  data.push_back(w & 0xFF);
  return data;
}

// The tag said no: what the reader makes of it.
std::vector<uint8_t> Refused(Slot& s, uint16_t sw) {
  if (s.reader == Reader::kAcr122u) {
    s.halted = true;
    return Sw({}, 0x6300);
  }
  return Sw({}, sw);
}

// One READ of the tag: 16 bytes from `page`, rolling over to page 0.
std::vector<uint8_t> TagRead(const Slot& s, int page) {
  std::vector<uint8_t> out;
  for (int k = 0; k < 16; ++k) out.push_back(s.mem[(page * 4 + k) % (s.Pages() * 4)]);
  return out;
}

std::vector<uint8_t> Answer(Slot& s, const std::vector<uint8_t>& c) {
  if (s.fail_sw) {
    uint16_t w = *s.fail_sw;
    s.fail_sw.reset();
    return Sw({}, w);
  }
  if (c.size() < 4 || c[0] != 0xFF) return Sw({}, 0x6E00);
  // The UID comes from the reader's own anticollision, halted tag or not.
  if (c[1] == 0xCA && c[2] == 0x00)
    return s.uid_sw == 0x9000 ? Sw(s.Uid(), 0x9000) : Sw({}, s.uid_sw);
  if (c[1] == 0xB0 && c.size() == 5) {
    int page = c[3], n = c[4] ? c[4] : 16;
    if (c[2] != 0) return Sw({}, 0x6A82);
    if (s.reader == Reader::kAcr122u && n > 16) return Sw({}, 0x6300);
    if (s.reader == Reader::kPr533 && n > 16) return Sw({}, 0x6C10);
    if (s.reader == Reader::kOmnikey && page >= 0x10) return Sw({}, 0x6A82);
    if (s.halted) return Sw({}, 0x6300);
    if (s.reader == Reader::kUtrust) n = 4;
    std::vector<uint8_t> data;
    // A longer read is several tag READs, four pages apart.
    for (int p = page; static_cast<int>(data.size()) < n; p += 4) {
      if (p >= s.Pages()) return Refused(s, 0x6A82);
      std::vector<uint8_t> r = TagRead(s, p);
      data.insert(data.end(), r.begin(), r.end());
    }
    data.resize(n);
    return Sw(data, 0x9000);
  }
  if (c[1] == 0xD6) {
    int page = c[3];
    if (c.size() != 9 || c[2] != 0 || c[4] != 4) return Sw({}, 0x6700);
    if (s.reader == Reader::kOmnikey && page >= 0x10) return Sw({}, 0x6A82);
    if (s.halted) return Sw({}, 0x6300);
    const bool lockPage = page == s.type->dynLockPage;
    if (page < 2 || page >= s.Pages() || s.read_only || (page >= s.end_user_page && !lockPage) ||
        s.Locked(page))
      return Refused(s, 0x6300);
    // Pages 2 and 3 and the dynamic lock bytes are one-time programmable:
    // bits can only be set. Page 2's first two bytes are the UID's.
    for (int k = 0; k < 4; ++k) {
      uint8_t& m = s.mem[page * 4 + k];
      if (page == 2 && k < 2) continue;
      m = (page <= 3 || lockPage) ? (m | c[5 + k]) : c[5 + k];
    }
    return Sw({}, 0x9000);
  }
  return Sw({}, 0x6D00);
}

void Close(Slot& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.rx.clear();
  s.powered = false;
}

bool SendFrame(int fd, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(payload.size() >> 8),
                            static_cast<uint8_t>(payload.size() & 0xFF)};
  f.insert(f.end(), payload.begin(), payload.end());
  return send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
}

// Handles every complete frame in the slot's receive buffer.
void Pump(Slot& s) {
  while (s.fd >= 0 && s.rx.size() >= 2) {
    size_t len = (s.rx[0] << 8) | s.rx[1];
    if (s.rx.size() < 2 + len) return;
    std::vector<uint8_t> payload(s.rx.begin() + 2, s.rx.begin() + 2 + len);
    s.rx.erase(s.rx.begin(), s.rx.begin() + 2 + len);
    if (len == 1) {
      if (payload[0] == 0) s.powered = false;
      if (payload[0] == 1 || payload[0] == 2) s.powered = true;
      s.halted = false;  // the field went off or the tag was reset
      if (payload[0] == 4 && !SendFrame(s.fd, s.atr)) Close(s);
      continue;
    }
    ++s.apdus;
    if (s.first_apdu_ns == 0)
      s.first_apdu_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (s.drop_after == 0) {  // the tag leaves the field mid-exchange
      s.drop_after = -1;
      s.placed = false;
      Close(s);
      return;
    }
    if (s.drop_after > 0) --s.drop_after;
    if (!SendFrame(s.fd, Answer(s, payload))) Close(s);
  }
}

void TryConnect(Slot& s, const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port + s.index);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  s.fd = fd;
}

std::string Control(std::vector<Slot>& slots, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, arg;
  int n = -1;
  in >> cmd >> n >> arg;
  if (n < 0 || n >= static_cast<int>(slots.size())) return "err slot";
  Slot& s = slots[n];
  if (cmd == "place") {
    s.placed = true;
    s.halted = false;
    s.first_apdu_ns = 0;
    return "ok";
  }
  if (cmd == "lift") {
    s.placed = false;
    Close(s);
    return "ok";
  }
  if (cmd == "state")
    return std::string("ok ") + (s.placed ? "placed" : "lifted") + (s.fd >= 0 ? " connected" : "") +
           (s.powered ? " powered" : "");
  if (cmd == "dump") return "ok " + Hex(s.mem.data(), s.mem.size());
  if (cmd == "count") return "ok " + std::to_string(s.apdus);
  // When the first APDU since the last place came, on the machine's steady clock.
  if (cmd == "stamp") return "ok " + std::to_string(s.first_apdu_ns);
  if (cmd == "fill") {
    auto b = Unhex(arg);
    if (!b || b->size() != 1) return "err byte";
    std::fill(s.mem.begin() + kFirstUserPage * 4, s.mem.begin() + s.type->userEnd * 4, (*b)[0]);
    return "ok";
  }
  if (cmd == "uid") {
    auto b = Unhex(arg);
    if (!b || b->size() != 7) return "err uid";
    s.SetUid(*b);
    return "ok";
  }
  if (cmd == "fail") {
    auto b = Unhex(arg);
    if (!b || b->size() != 2) return "err sw";
    s.fail_sw = static_cast<uint16_t>(((*b)[0] << 8) | (*b)[1]);
    return "ok";
  }
  if (cmd == "uidsw") {  // uidsw SW: GET UID answers SW (9000: the UID) until told otherwise
    auto b = Unhex(arg);
    if (!b || b->size() != 2) return "err sw";
    s.uid_sw = static_cast<uint16_t>(((*b)[0] << 8) | (*b)[1]);
    return "ok";
  }
  if (cmd == "drop") {  // drop N: answer N more APDUs, then leave mid-exchange
    s.drop_after = arg.empty() ? 0 : atoi(arg.c_str());
    return "ok";
  }
  if (cmd == "atr") {
    auto b = Unhex(arg);
    if (!b || b->empty() || b->size() > 33) return "err atr";
    s.atr = *b;
    return "ok";
  }
  if (cmd == "page") {  // page N P HEX8: set one page (the lock bytes, the container)
    std::string hex;
    in >> hex;
    auto b = Unhex(hex);
    int p = atoi(arg.c_str());
    if (p < 0 || p >= s.Pages() || !b || b->size() != 4) return "err page";
    std::copy(b->begin(), b->end(), s.mem.begin() + p * 4);
    return "ok";
  }
  if (cmd == "readonly") {
    s.read_only = arg == "1";
    return "ok";
  }
  if (cmd == "tag") {  // tag N TYPE: a fresh tag of that type (ntag213, ultralight, ...)
    const TagType* t = badge::TagTypeByName(arg);
    if (!t) return "err tag type";
    s.SetType(*t);
    return "ok";
  }
  if (cmd == "reader") {  // reader N CLASS: how the reader in front of the tag behaves
    for (const auto& r : kReaders)
      if (arg == r.name) {
        s.reader = r.reader;
        s.halted = false;
        return "ok";
      }
    return "err reader class";
  }
  if (cmd == "halted") return std::string("ok ") + (s.halted ? "1" : "0");
  if (cmd == "limit") {  // first page the tag refuses
    int p = atoi(arg.c_str());
    if (p < kFirstUserPage || p > s.type->userEnd) return "err page";
    s.end_user_page = p;
    return "ok";
  }
  return "err command";
}

int ServeTag(const std::string& ctl, const std::string& host, int port,
             const std::vector<int>& placed, int count) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<Slot> slots(count);
  for (int i = 0; i < count; ++i) slots[i].index = i;
  for (int i : placed)
    if (i >= 0 && i < count) slots[i].placed = true;

  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un ua{};
  ua.sun_family = AF_UNIX;
  if (ctl.size() >= sizeof ua.sun_path) {
    fprintf(stderr, "corvane-vtag: control path too long\n");
    return 2;
  }
  strcpy(ua.sun_path, ctl.c_str());
  unlink(ctl.c_str());
  if (bind(lfd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0 || listen(lfd, 8) != 0) {
    perror("corvane-vtag: control socket");
    return 2;
  }
  struct Client {
    int fd;
    std::string buf;
  };
  std::vector<Client> clients;

  for (;;) {
    for (Slot& s : slots)
      if (s.placed && s.fd < 0) TryConnect(s, host, port);
    std::vector<pollfd> p;
    p.push_back({lfd, POLLIN, 0});
    for (Slot& s : slots) p.push_back({s.fd, POLLIN, 0});
    for (Client& c : clients) p.push_back({c.fd, POLLIN, 0});
    poll(p.data(), p.size(), 50);
    if (p[0].revents & POLLIN) {
      int fd = accept(lfd, nullptr, nullptr);
      if (fd >= 0) clients.push_back({fd, {}});
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      Slot& s = slots[i];
      if (s.fd < 0 || !(p[1 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      uint8_t buf[4096];
      ssize_t r = recv(s.fd, buf, sizeof buf, 0);
      if (r <= 0) {
        Close(s);
        continue;
      }
      // vpcd sends length and payload in two writes without TCP_NODELAY.
      int one = 1;
      setsockopt(s.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      s.rx.insert(s.rx.end(), buf, buf + r);
      Pump(s);
    }
    for (size_t i = 0; i < clients.size();) {
      Client& c = clients[i];
      bool gone = false;
      if (p.size() > 1 + slots.size() + i &&
          p[1 + slots.size() + i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[1024];
        ssize_t r = recv(c.fd, buf, sizeof buf, 0);
        if (r <= 0)
          gone = true;
        else
          c.buf.append(buf, r);
        size_t nl;
        while (!gone && (nl = c.buf.find('\n')) != std::string::npos) {
          std::string reply = Control(slots, c.buf.substr(0, nl)) + "\n";
          c.buf.erase(0, nl + 1);
          if (send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) gone = true;
        }
      }
      if (gone) {
        close(c.fd);
        clients.erase(clients.begin() + i);
        p.erase(p.begin() + 1 + slots.size() + i);
      } else {
        ++i;
      }
    }
  }
}

std::vector<int> ParseSlots(const std::string& s) {
  std::vector<int> v;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) v.push_back(atoi(item.c_str()));
  return v;
}

// Waits until the daemon lists two readers, every slot in `present` holds a
// card and none in `absent` does, so a test never starts against a
// half-ready rig and a tag lifted and laid again is seen as both.
int WaitReady(double seconds, const std::vector<int>& present, const std::vector<int>& absent) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    SCARDCONTEXT ctx;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx) == SCARD_S_SUCCESS) {
      char names[2048];
      DWORD len = sizeof names;
      bool ready = false;
      if (SCardListReaders(ctx, nullptr, names, &len) == SCARD_S_SUCCESS) {
        std::vector<std::string> readers;
        for (DWORD pos = 0; pos + 1 < len; pos += strlen(names + pos) + 1)
          readers.push_back(names + pos);
        ready = readers.size() >= 2;
        for (const auto& [slots, want] : {std::pair{&present, true}, std::pair{&absent, false}}) {
          for (int i : *slots) {
            if (!ready || i < 0 || i >= static_cast<int>(readers.size())) {
              ready = false;
              break;
            }
            SCARD_READERSTATE st{};
            st.szReader = readers[i].c_str();
            st.dwCurrentState = SCARD_STATE_UNAWARE;
            if (SCardGetStatusChange(ctx, 0, &st, 1) != SCARD_S_SUCCESS ||
                ((st.dwEventState & SCARD_STATE_PRESENT) != 0) != want)
              ready = false;
          }
        }
      }
      SCardReleaseContext(ctx);
      if (ready) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fprintf(stderr, "corvane-vtag: the private pcscd did not show the readers as asked\n");
  return 1;
}

// One client of a running tag's control socket: each line, then its reply.
int Send(const std::string& ctl, const std::vector<std::string>& lines) {
  sockaddr_un ua{};
  ua.sun_family = AF_UNIX;
  if (ctl.empty() || ctl.size() >= sizeof ua.sun_path) {
    fprintf(stderr, "corvane-vtag: no control socket (--ctl PATH or CORVANE_VTAG_CTL)\n");
    return 2;
  }
  memcpy(ua.sun_path, ctl.c_str(), ctl.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0) {
    fprintf(stderr, "corvane-vtag: cannot reach the tag at %s: %s\n", ctl.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return 2;
  }
  int status = 0;
  std::string buf;
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) {
      fprintf(stderr, "corvane-vtag: one line per --send\n");
      status = 2;
      break;
    }
    const std::string out = line + "\n";
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
      fprintf(stderr, "corvane-vtag: the tag went away\n");
      status = 2;
      break;
    }
    // A dump of the largest tag is under 2 KB; a longer reply is not the tag's.
    size_t nl;
    while ((nl = buf.find('\n')) == std::string::npos && buf.size() < 65536) {
      char chunk[4096];
      ssize_t r = recv(fd, chunk, sizeof chunk, 0);
      if (r <= 0) break;
      buf.append(chunk, static_cast<size_t>(r));
    }
    if (nl == std::string::npos) {
      fprintf(stderr, "corvane-vtag: no reply to \"%s\"\n", line.c_str());
      status = 2;
      break;
    }
    const std::string reply = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    if (reply == "ok" || reply.rfind("ok ", 0) == 0) {
      if (reply.size() > 3) printf("%s\n", reply.c_str() + 3);
    } else {
      fprintf(stderr, "corvane-vtag: \"%s\" refused: %s\n", line.c_str(), reply.c_str());
      status = 1;
    }
  }
  close(fd);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ctl, host = "127.0.0.1", place = "0", present, absent;
  int port = 35963, slots = 2;
  double wait = -1;
  std::vector<std::string> send;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "corvane-vtag: %s needs a value\n", a.c_str());
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--ctl")
      ctl = next();
    else if (a == "--host")
      host = next();
    else if (a == "--port")
      port = atoi(next().c_str());
    else if (a == "--place")
      place = next();
    else if (a == "--slots")  // readers, each on its port from --port on
      slots = std::clamp(atoi(next().c_str()), 1, 4);
    else if (a == "--wait-ready")
      wait = atof(next().c_str());
    else if (a == "--present")
      present = next();
    else if (a == "--absent")
      absent = next();
    else if (a == "--send")
      send.push_back(next());
    else {
      fprintf(stderr, "corvane-vtag: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (wait >= 0) return WaitReady(wait, ParseSlots(present), ParseSlots(absent));
  if (!send.empty()) {
    if (ctl.empty() && getenv("CORVANE_VTAG_CTL")) ctl = getenv("CORVANE_VTAG_CTL");
    return Send(ctl, send);
  }
  if (ctl.empty()) {
    fprintf(stderr,
            "usage: corvane-vtag --ctl PATH [--port N] [--slots N] [--place 0,1]\n"
            "       corvane-vtag [--ctl PATH] --send LINE [--send LINE...]\n");
    return 2;
  }
  return ServeTag(ctl, host, port, ParseSlots(place), slots);
}
