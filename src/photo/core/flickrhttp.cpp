/*
 * Carries one HTTP/1.0 exchange over a non-blocking TCP socket and follows redirects on the same
 * host. For each hop the request function splits the address, connects, sends the whole request
 * and reads the reply to its end, with a fresh socket every time. All waiting passes through one
 * poll helper, which is where the cancel flag and the deadlines are looked at. Each step returns a
 * result code, and the first one other than kOk ends the request. The limits are the only shared
 * state; they sit behind a mutex and are copied once per request.
 */
#include "photo/core/flickrhttp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "plat/monowait.h"

namespace {

using Clock = plat::MonoClock;

std::mutex g_limitsMutex;
FlickrHttpLimits_S g_limits;

// Slices of waiting, so that a cancel is seen within a fraction of a second.
constexpr int kSliceMs = 50;
// Bounds the data held while the blank line that ends the head has not arrived; the reply cap is
// applied only after that.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

struct Url {
  std::string host, port = "80", hostPort, path;
};

bool ParseUrl(const std::string& url, Url* out) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t start = scheme.size();
  const size_t slash = url.find('/', start);
  out->hostPort = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  out->path = slash == std::string::npos ? "/" : url.substr(slash);
  if (out->hostPort.empty() || out->hostPort.find('@') != std::string::npos) return false;
  const size_t colon = out->hostPort.rfind(':');
  // Without a colon the position is npos, and substr then takes the whole string as the host.
  out->host = out->hostPort.substr(0, colon);
  if (colon != std::string::npos) out->port = out->hostPort.substr(colon + 1);
  if (out->host.empty() || out->port.empty() || out->port.size() > 5) return false;
  for (char c : out->port)
    if (c < '0' || c > '9') return false;
  // Nothing that would end the request line or a header.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

// Owns one descriptor for the length of a hop, so that every early return closes it. Connect fills
// it in only on success and closes its failed attempts itself.
class Socket {
 public:
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
};

// Waits for the socket to be ready for `events`; the result on failure.
FlickrHttp Wait(int fd, short events, Clock::time_point until, const std::atomic<bool>* cancel,
                bool* ready) {
  *ready = false;
  for (;;) {
    if (cancel && cancel->load()) return FlickrHttp::kCancelled;
    if (plat::MsUntil(until) == 0) return FlickrHttp::kTimedOut;
    pollfd p{fd, events, 0};
    // Returns after a slice at the latest; a result of 0 goes round the loop again, where the
    // cancel flag and the deadline are tested.
    const int r = plat::PollUntil(&p, 1, until, kSliceMs);
    if (r < 0) return FlickrHttp::kBadReply;
    if (r > 0) {
      *ready = true;
      return FlickrHttp::kOk;
    }
  }
}

FlickrHttp Connect(const Url& url, const FlickrHttpLimits_S& limits,
                   const std::atomic<bool>* cancel, Socket* s) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &list) != 0 || !list)
    return FlickrHttp::kNoConnection;
  // One deadline for all addresses of the host together, not one for each.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(limits.connectMs);
  FlickrHttp result = FlickrHttp::kNoConnection;
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    // An address family this machine lacks only rules out that address; the next one is tried.
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      s->fd_ = fd;
      result = FlickrHttp::kOk;
      break;
    }
    if (errno != EINPROGRESS) {
      ::close(fd);
      continue;
    }
    bool ready = false;
    result = Wait(fd, POLLOUT, until, cancel, &ready);
    int err = 0;
    socklen_t len = sizeof err;
    // A socket also turns writable when its connection failed, so SO_ERROR has to tell whether it
    // stands.
    if (ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      s->fd_ = fd;
      result = FlickrHttp::kOk;
      break;
    }
    ::close(fd);
    if (result == FlickrHttp::kCancelled || result == FlickrHttp::kTimedOut) break;
    // Wait may have left kOk here although SO_ERROR reported a refusal. Without the reset, a
    // refused last address would be returned as success with no descriptor in the socket.
    result = FlickrHttp::kNoConnection;
  }
  ::freeaddrinfo(list);
  return result;
}

FlickrHttp SendAll(int fd, const std::string& data, const FlickrHttpLimits_S& limits,
                   const std::atomic<bool>* cancel) {
  size_t sent = 0;
  while (sent < data.size()) {
    bool ready = false;
    // Renewed before every send, so a long upload may take more than idleMs in all as long as the
    // peer keeps accepting data.
    const auto until = Clock::now() + std::chrono::milliseconds(limits.idleMs);
    if (FlickrHttp r = Wait(fd, POLLOUT, until, cancel, &ready); r != FlickrHttp::kOk) return r;
    // MSG_NOSIGNAL makes a connection closed by the peer an error return; otherwise SIGPIPE would
    // by default end the process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return FlickrHttp::kBadReply;
    sent += static_cast<size_t>(n);
  }
  return FlickrHttp::kOk;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

struct Head {
  int status = 0;
  long long contentLength = -1;
  std::string location;
  bool chunked = false;
};

// Takes the head without its closing blank line. For "HTTP/1.1 302 Found" the space is at 8 and
// the digits at 9 to 11 give 302. A header line without a colon is skipped, and of a repeated
// header the last value counts.
bool ParseHead(const std::string& head, Head* out) {
  // "HTTP/1.x NNN reason"
  if (head.compare(0, 5, "HTTP/") != 0) return false;
  const size_t sp = head.find(' ');
  if (sp == std::string::npos || sp + 4 > head.size()) return false;
  int status = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return false;
    status = status * 10 + (head[i] - '0');
  }
  out->status = status;
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t end = head.find("\r\n", pos + 2);
    const std::string line =
        head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
    // Moved on before the colon test, since the continue below would otherwise read the same line
    // for ever.
    pos = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    const std::string value = line.substr(v);
    if (name == "content-length") {
      long long n = 0;
      // Eighteen digits always fit a long long, so the sum below cannot overflow.
      if (value.empty() || value.size() > 18) return false;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
      }
      out->contentLength = n;
    } else if (name == "location") {
      out->location = value;
    } else if (name == "transfer-encoding") {
      out->chunked = Lower(value).find("chunked") != std::string::npos;
    }
  }
  return true;
}

// Reads the reply to the end of the stream (or of its declared length),
// within the reply time and the cap.
FlickrHttp ReadReply(int fd, const FlickrHttpLimits_S& limits, const std::atomic<bool>* cancel,
                     Head* head, std::string* body) {
  // Set once, while the idle limit starts again with each read; the earlier of the two applies. A
  // peer that sends a byte now and then is thus still stopped after replyMs.
  const Clock::time_point whole = Clock::now() + std::chrono::milliseconds(limits.replyMs);
  std::string data;
  size_t headEnd = std::string::npos;
  char buf[16384];
  for (;;) {
    const Clock::time_point idle = Clock::now() + std::chrono::milliseconds(limits.idleMs);
    bool ready = false;
    if (FlickrHttp r = Wait(fd, POLLIN, std::min(idle, whole), cancel, &ready);
        r != FlickrHttp::kOk)
      return r;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return FlickrHttp::kBadReply;
    if (n > 0) data.append(buf, static_cast<size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        if (data.size() > kMaxHeaderBytes || n == 0) return FlickrHttp::kBadReply;
        continue;
      }
      // The chunk sizes of a chunked body would be left among its bytes, as nothing here decodes
      // them, so such a reply is refused.
      if (!ParseHead(data.substr(0, headEnd), head) || head->chunked) return FlickrHttp::kBadReply;
      // Refuses an oversized reply by its declared length, before its body is read.
      if (head->contentLength > 0 && size_t(head->contentLength) > limits.maxReplyBytes)
        return FlickrHttp::kTooLarge;
      // What came after the blank line in the same read is already body and stays. From here on
      // data holds body bytes only.
      data.erase(0, headEnd + 4);
    }
    if (data.size() > limits.maxReplyBytes) return FlickrHttp::kTooLarge;
    // A declared length ends the reply without waiting for the peer to close, at once for length
    // 0. Bytes beyond it are cut off.
    if (head->contentLength >= 0 && data.size() >= size_t(head->contentLength)) {
      data.resize(size_t(head->contentLength));
      break;
    }
    // With no declared length, the close of the connection is the regular end of the body.
    if (n == 0) {
      if (head->contentLength >= 0) return FlickrHttp::kBadReply;  // cut short
      break;
    }
  }
  *body = std::move(data);
  return FlickrHttp::kOk;
}

}  // namespace

FlickrHttpLimits_S GetFlickrHttpLimits() {
  std::lock_guard<std::mutex> lock(g_limitsMutex);
  return g_limits;
}

void SetFlickrHttpLimits(const FlickrHttpLimits_S& limits) {
  std::lock_guard<std::mutex> lock(g_limitsMutex);
  g_limits = limits;
}

FlickrHttpReply_S FlickrHttpRequest(const std::string& address, const std::string& method,
                                    const std::string& contentType, const std::string& body,
                                    const std::atomic<bool>* cancel) {
  // A copy, so limits changed meanwhile apply to later requests only.
  const FlickrHttpLimits_S limits = GetFlickrHttpLimits();
  FlickrHttpReply_S reply;
  Url first;
  // The reply still has its initial kNoConnection, which is the result for a bad address.
  if (!ParseUrl(address, &first)) return reply;
  std::string url = address;
  // Each hop sends the same method and body again, and its time limits start anew.
  for (int hop = 0;; ++hop) {
    Url u;
    if (!ParseUrl(url, &u)) {
      reply.result = FlickrHttp::kBadRedirect;
      return reply;
    }
    Socket s;
    if ((reply.result = Connect(u, limits, cancel, &s)) != FlickrHttp::kOk) return reply;
    std::string request = method + " " + u.path + " HTTP/1.0\r\nHost: " + u.hostPort +
                          "\r\nAccept: text/xml\r\nConnection: close\r\n";
    if (method == "POST")
      request += "Content-Type: " + contentType +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    if (method == "POST") request += body;
    if ((reply.result = SendAll(s.fd_, request, limits, cancel)) != FlickrHttp::kOk) return reply;
    Head head;
    std::string data;
    if ((reply.result = ReadReply(s.fd_, limits, cancel, &head, &data)) != FlickrHttp::kOk)
      return reply;
    reply.status = head.status;
    const bool redirect = head.status == 301 || head.status == 302 || head.status == 303 ||
                          head.status == 307 || head.status == 308;
    if (!redirect) {
      reply.body = std::move(data);
      return reply;
    }
    // Only within the same host and port, and only so often.
    std::string next = head.location;
    if (!next.empty() && next[0] == '/') next = "http://" + u.hostPort + next;
    Url target;
    // With maxRedirects 5, hops 0 to 4 may redirect and a redirect at hop 5 is refused, so at most
    // six requests go out. The target is compared with the first address; an explicit ":80" equals
    // a missing port. An empty location fails in ParseUrl.
    if (hop + 1 > limits.maxRedirects || !ParseUrl(next, &target) ||
        Lower(target.host) != Lower(first.host) || target.port != first.port) {
      reply.result = FlickrHttp::kBadRedirect;
      return reply;
    }
    url = next;
  }
}
