#include "loggersim/loggersim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace loggersim {

namespace {

constexpr int kReplyBytes = 2048;
constexpr size_t kMaxInput = 600;  // no command the logger knows is longer
// With no one on the line the logger still looks at its time this often (real
// milliseconds), so an erase still ends and a shared clock sees it running.
constexpr int kIdleLookMs = 5;

int64_t RealNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

uint8_t Xor(const std::string& body) {
  uint8_t x = 0;
  for (unsigned char c : body) x ^= c;
  return x;
}

std::string Sentence(const std::string& body, bool badChecksum = false) {
  uint8_t cs = Xor(body);
  if (badChecksum) cs ^= 0x5A;
  return "$" + body + Fmt("*%02X\r\n", cs);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHex(const std::string& s, uint32_t* out) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = Hex(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

bool ParseDec(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

std::vector<std::string> Split(const std::string& body) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t comma = body.find(',', start);
    f.push_back(body.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return f;
}

speed_t SpeedConstant(int baud) {
  return baud == 460800 ? B460800 : B115200;
}

}  // namespace

struct LoggerSim::Impl {
  Config cfg;
  mutable std::mutex lock;
  Faults faults;
  State st;
  std::vector<uint8_t> memory;
  std::vector<std::string> received;

  int master = -1;
  std::string slavePath;
  // Opens and closes of the program's side: with no one on the line the
  // master side only reports the hangup, so the logger waits on these.
  int opens = -1;
  int wake = -1;  // written by Stop
  std::thread thread;
  std::atomic<bool> stop{false};
  int64_t startNs = 0;
  int64_t startMs = 0;  // of cfg.clockMs

  // Logger-thread state.
  std::string out;  // bytes waiting to go out
  std::string in;   // sentence being framed
  enum { IDLE, BODY, CS1, CS2, CR, LF } inState = IDLE;
  int csValue = 0;
  int64_t nextNmea = 0;
  int64_t eraseDone = 0;
  int nmeaSecond = 0;

  int64_t Now() const {
    if (cfg.clockMs) return cfg.clockMs() - startMs;
    return static_cast<int64_t>((RealNs() - startNs) * cfg.speedup / 1e6);
  }

  void Send(const std::string& body, bool badChecksum = false) {
    out += Sentence(body, badChecksum);
  }

  void Ack(const std::string& cmd, int flag) { Send(Fmt("PMTK001,%s,%d", cmd.c_str(), flag)); }

  // Line speed the program has set on its side.
  bool SpeedsMatch() const {
    termios t;
    if (tcgetattr(master, &t) != 0) return true;
    return cfgetospeed(&t) == SpeedConstant(st.baud);
  }

  void Run();
  void WaitForProgram();
  void FeedInput(const char* p, size_t n);
  void Reject() {
    st.rejectedSentences++;
    in.clear();
    inState = IDLE;
  }
  void Handle(const std::string& body);
  void HandleMtk182(const std::vector<std::string>& f);
  void ReadMemory(uint32_t address, uint32_t size);
  void SendNmea();
};

void LoggerSim::Impl::Run() {
  char buf[4096];
  // Whether the speeds agreed just before the line was last found empty:
  // every byte read since was written after that moment.
  bool matchedWhenEmpty = true;
  while (!stop) {
    pollfd pfd{master, POLLIN, 0};
    poll(&pfd, 1, 1);
    // No one on the other side: what the logger says goes nowhere.
    const bool connected = !(pfd.revents & POLLHUP);
    {
      std::lock_guard<std::mutex> g(lock);
      // Always a read, even when the poll found nothing: unlike the poll, a
      // read waits for bytes the kernel is still moving across the
      // pseudo-terminal, so only an empty read finds the line empty.
      for (;;) {
        // Taken before the look at the line, so it precedes whatever the
        // look misses. Taken after it, a switch written just after the look
        // and the program's reopen at the new speed before the sample would
        // be judged as sent at the new speed, and lost.
        const bool matchedBeforeRead = SpeedsMatch();
        ssize_t r = read(master, buf, sizeof buf);
        if (r <= 0) {
          matchedWhenEmpty = matchedBeforeRead;
          break;
        }
        // The bytes were written at some moment since the line was last
        // found empty, which may lie long ago when this thread ran late:
        // they crossed the line whole if the speeds agreed then or agree
        // now.
        if (matchedWhenEmpty || matchedBeforeRead) {
          FeedInput(buf, static_cast<size_t>(r));
        } else {
          st.garbledBytes += static_cast<int>(r);
          in.clear();
          inState = IDLE;
        }
        st.inputBytes += r;
      }
      const int64_t now = Now();
      if (st.erasing && now >= eraseDone && !faults.eraseNeverCompletes) {
        std::fill(memory.begin(), memory.end(), 0xFF);
        st.nextWriteAddress = 0;
        st.recordCount = 0;
        st.erasing = false;
        st.erases++;
      }
      if (now >= nextNmea) {
        nextNmea = now + std::min(cfg.nmeaPeriodMs, 1000);
        if (!faults.silent) SendNmea();
      }
      // Whether anyone is on the line is looked at again just before the
      // logger speaks: the look at the top of the pass may have fallen
      // between the program's close and its reopen, while what is said now
      // fell due after the reopen (a test moves the time only then) and
      // reaches the program.
      pollfd line{master, POLLOUT, 0};
      const bool listened = poll(&line, 1, 0) < 0 || !(line.revents & POLLHUP);
      if (faults.silent || !listened) out.clear();
      if (!out.empty() && !SpeedsMatch()) {
        st.garbledBytes += static_cast<int>(out.size());
        out.clear();
      }
      while (!out.empty()) {
        ssize_t w = write(master, out.data(), out.size());
        if (w <= 0) break;  // full: the rest waits for the program to read
        out.erase(0, static_cast<size_t>(w));
      }
    }
    if (!connected) WaitForProgram();
  }
}

// After the program closed its side, a look at the master side reports the
// hangup at once, again and again: the logger sleeps until the program opens
// the line again (or a short while passes, or Stop wakes it) instead.
void LoggerSim::Impl::WaitForProgram() {
  pollfd pfd[2] = {{opens, POLLIN, 0}, {wake, POLLIN, 0}};
  if (poll(pfd, 2, kIdleLookMs) > 0 && (pfd[0].revents & POLLIN)) {
    char events[4096];
    while (read(opens, events, sizeof events) > 0) {
    }
  }
}

void LoggerSim::Impl::SendNmea() {
  nmeaSecond = (nmeaSecond + 1) % 60;
  Send(Fmt("GPRMC,1200%02d.000,A,4807.0380,N,01131.0000,E,0.00,0.00,120624,,,A", nmeaSecond));
}

void LoggerSim::Impl::FeedInput(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    switch (inState) {
      case IDLE:
        if (c == '$') {
          in.clear();
          inState = BODY;
        }
        break;
      case BODY:
        if (c == '*') {
          inState = CS1;
        } else if (c == '$' || static_cast<unsigned char>(c) < 0x20 ||
                   static_cast<unsigned char>(c) > 0x7E || in.size() >= kMaxInput) {
          Reject();
          if (c == '$') inState = BODY;
        } else {
          in += c;
        }
        break;
      case CS1:
        if (Hex(c) < 0) {
          Reject();
        } else {
          csValue = Hex(c) << 4;
          inState = CS2;
        }
        break;
      case CS2:
        if (Hex(c) < 0 || (csValue | Hex(c)) != Xor(in)) {
          Reject();
        } else {
          inState = CR;
        }
        break;
      case CR:
        if (c == '\r')
          inState = LF;
        else
          Reject();
        break;
      case LF:
        if (c == '\n') {
          std::string body = std::move(in);
          in.clear();
          inState = IDLE;
          received.push_back(body);
          if (!faults.silent) Handle(body);
        } else {
          Reject();
        }
        break;
    }
  }
}

void LoggerSim::Impl::Handle(const std::string& body) {
  std::vector<std::string> f = Split(body);
  const std::string& cmd = f[0];
  if (cmd == "PKWL000") {
    Send("PKWL001," + (faults.wrongIdentity ? std::string("KWL Other Logger") : cfg.identity));
  } else if (cmd == "PKWL002" && f.size() >= 2) {
    if (!cfg.nameSupported) {
      Send("PKWL002,1");
    } else if (f[1] == "2") {
      Send("PKWL002,0," + (st.name.empty() ? std::string("0") : st.name));
    } else if (f[1] == "1" && f.size() >= 3) {
      std::string name = body.substr(body.find(',', 8) + 1);
      if (name.size() > 31) name.resize(31);
      st.name = name == " " ? std::string() : name;
      Send("PKWL002,3");
    }
  } else if (cmd == "PMTK605") {
    Send("PMTK705," + cfg.firmware + ",0001,MT3318,1.0");
  } else if (cmd == "PMTK182") {
    HandleMtk182(f);
  } else if (cmd.rfind("PMTK", 0) == 0 && cmd.size() > 4) {
    Ack(cmd.substr(4), 1);  // a command this logger does not know
  }
}

void LoggerSim::Impl::HandleMtk182(const std::vector<std::string>& f) {
  if (f.size() < 2) return;
  const std::string& sub = f[1];
  const std::string ackCmd = "182," + sub;
  const bool reject = faults.rejectFlag >= 0 && faults.rejectFlag <= 2;
  if (sub == "2" && f.size() >= 3) {  // query
    int item = 0;
    if (!ParseDec(f[2], &item)) return Ack(ackCmd, 0);
    std::string value;
    switch (item) {
      case 1:
        value = st.erasing ? "0" : "1";
        break;
      case 2:
        value = Fmt("%08X", st.formatMask);
        break;
      case 3:
        value = Fmt("%d", st.interval * 10);
        break;
      case 4:
        value = Fmt("%d", st.distance * 10);
        break;
      case 5:
        value = Fmt("%d", st.speed * 10);
        break;
      case 6:
        value = Fmt("%d", st.recordMethod);
        break;
      case 7:
        value = Fmt("%d", st.logging ? 2 : 0);
        break;
      case 8:
        value = Fmt("%08X", st.nextWriteAddress);
        break;
      case 9:
        value = Fmt("%08X", cfg.flashId);
        break;
      case 10:
        value = Fmt("%08X", static_cast<uint32_t>(st.recordCount));
        break;
      case 12:
        value = Fmt("%d", cfg.version);
        break;
      default:
        return Ack(ackCmd, 1);
    }
    Send(Fmt("PMTK182,3,%d,%s", item, value.c_str()));
    return Ack(ackCmd, 3);
  }
  if (sub == "1" && f.size() == 4) {  // write
    if (reject) return Ack(ackCmd, faults.rejectFlag);
    int item = 0, value = 0;
    uint32_t hex = 0;
    if (!ParseDec(f[2], &item)) return Ack(ackCmd, 0);
    if (item == 2) {
      if (!ParseHex(f[3], &hex)) return Ack(ackCmd, 0);
      st.formatMask = hex;
      return Ack(ackCmd, 3);
    }
    if (!ParseDec(f[3], &value)) return Ack(ackCmd, 0);
    switch (item) {
      case 3:
        if (value < 10 || value > 9990) return Ack(ackCmd, 0);
        st.interval = value / 10;
        break;
      case 4:
        if (value > 99990) return Ack(ackCmd, 0);
        st.distance = value / 10;
        break;
      case 5:
        if (value > 9990) return Ack(ackCmd, 0);
        st.speed = value / 10;
        break;
      case 6:
        if (value != 1 && value != 2) return Ack(ackCmd, 0);
        st.recordMethod = value;
        break;
      default:
        return Ack(ackCmd, 1);
    }
    return Ack(ackCmd, 3);
  }
  if ((sub == "4" || sub == "5") && f.size() == 2) {
    if (reject) return Ack(ackCmd, faults.rejectFlag);
    st.logging = sub == "4";
    return Ack(ackCmd, 3);
  }
  if (sub == "6" && f.size() == 3 && f[2] == "1") {
    if (reject) return Ack(ackCmd, faults.rejectFlag);
    st.erasing = true;
    eraseDone = Now() + cfg.eraseDelayMs;
    return Ack(ackCmd, 3);
  }
  if (sub == "7" && f.size() == 4) {
    uint32_t address = 0, size = 0;
    if (!ParseHex(f[2], &address) || !ParseHex(f[3], &size) || size == 0 || size > 0x10000)
      return Ack(ackCmd, 0);
    st.memoryRequests++;
    if (faults.stallAfterReplies >= 0 && st.dataReplies >= faults.stallAfterReplies) return;
    ReadMemory(address, size);
    return Ack(ackCmd, 3);
  }
  if (sub == "14" && f.size() == 3) {
    int baud = 0;
    if (ParseDec(f[2], &baud) && (baud == 115200 || baud == 460800) && !faults.ignoreBaudSwitch) {
      // What is still queued goes out at the old speed; what follows at the new one.
      while (!out.empty()) {
        ssize_t w = write(master, out.data(), out.size());
        if (w <= 0) break;
        out.erase(0, static_cast<size_t>(w));
      }
      out.clear();
      st.baud = baud;
      st.baudSwitches.push_back(baud);
    }
    return;
  }
  Ack(ackCmd, 1);
}

void LoggerSim::Impl::ReadMemory(uint32_t address, uint32_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint32_t off = 0; off < size; off += kReplyBytes) {
    if (faults.stallAfterReplies >= 0 && st.dataReplies >= faults.stallAfterReplies) return;
    const int index = st.dataReplies++;
    uint32_t a = address + off;
    uint32_t n = std::min<uint32_t>(kReplyBytes, size - off);
    if (index == faults.dropReply) continue;
    if (index == faults.shortReply) n = std::min<uint32_t>(n, 1000);
    if (index == faults.overlongReply) n = kReplyBytes + 64;
    std::string body = Fmt("PMTK182,8,%08X,", a);
    body.reserve(body.size() + 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t b = a + i < memory.size() ? memory[a + i] : 0xFF;
      body += kDigits[b >> 4];
      body += kDigits[b & 15];
    }
    Send(body, index == faults.badChecksumReply);
  }
}

LoggerSim::LoggerSim(const Config& config) : m(std::make_unique<Impl>()) {
  m->cfg = config;
  if (m->cfg.speedup <= 0) m->cfg.speedup = 1;
  m->memory.assign(config.memorySize, 0xFF);
  State& s = m->st;
  s.interval = config.interval;
  s.distance = config.distance;
  s.speed = config.speed;
  s.recordMethod = config.recordMethod;
  s.logging = config.logging;
  s.formatMask = config.formatMask;
  s.name = config.name;
  s.recordCount = config.recordCount;
}

LoggerSim::~LoggerSim() {
  Stop();
}

bool LoggerSim::Start(std::string* error) {
  if (Running()) return true;
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    if (error) *error = std::string("posix_openpt: ") + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  char name[128];
  if (ptsname_r(fd, name, sizeof name) != 0) {
    if (error) *error = std::string("ptsname: ") + strerror(errno);
    close(fd);
    return false;
  }
  // Raw line at the logger's speed until the program sets its own.
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
  }
  int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (opens < 0 || wake < 0 || inotify_add_watch(opens, name, IN_OPEN | IN_CLOSE) < 0) {
    if (error) *error = std::string("inotify: ") + strerror(errno);
    if (opens >= 0) close(opens);
    if (wake >= 0) close(wake);
    close(fd);
    return false;
  }
  m->master = fd;
  m->opens = opens;
  m->wake = wake;
  m->slavePath = name;
  m->stop = false;
  m->startNs = RealNs();
  m->startMs = m->cfg.clockMs ? m->cfg.clockMs() : 0;
  m->nextNmea = 0;
  m->thread = std::thread([this] { m->Run(); });
  return true;
}

void LoggerSim::Stop() {
  if (m->thread.joinable()) {
    m->stop = true;
    // Ends the wait of a logger with no one on the line at once.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m->wake, &one, sizeof one);
    m->thread.join();
  }
  std::lock_guard<std::mutex> g(m->lock);
  for (int* fd : {&m->master, &m->opens, &m->wake}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool LoggerSim::Running() const {
  std::lock_guard<std::mutex> g(m->lock);
  return m->master >= 0;
}

std::string LoggerSim::DevicePath() const {
  std::lock_guard<std::mutex> g(m->lock);
  return m->slavePath;
}

void LoggerSim::SetMemory(const std::vector<uint8_t>& image) {
  std::lock_guard<std::mutex> g(m->lock);
  if (m->memory.size() < image.size()) m->memory.resize(image.size(), 0xFF);
  std::fill(m->memory.begin(), m->memory.end(), 0xFF);
  std::copy(image.begin(), image.end(), m->memory.begin());
  m->st.nextWriteAddress = static_cast<uint32_t>(image.size());
}

void LoggerSim::SetNextWriteAddress(uint32_t address) {
  std::lock_guard<std::mutex> g(m->lock);
  m->st.nextWriteAddress = address;
}

std::vector<uint8_t> LoggerSim::Memory() const {
  std::lock_guard<std::mutex> g(m->lock);
  return m->memory;
}

void LoggerSim::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> g(m->lock);
  m->faults = faults;
}

State LoggerSim::GetState() const {
  std::lock_guard<std::mutex> g(m->lock);
  return m->st;
}

std::vector<std::string> LoggerSim::Received() const {
  std::lock_guard<std::mutex> g(m->lock);
  return m->received;
}

}  // namespace loggersim
