#include "plat/serialport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

CSerialException::CSerialException(int error, const std::string& what)
    : std::runtime_error(what), m_error(error) {}

bool CSerialException::GetErrorMessage(char* buffer, size_t size) const {
  if (!buffer || !size) return false;
  buffer[0] = 0;
  char text[256];
  // GNU strerror_r may return a static text instead of filling ours.
  const char* msg = strerror_r(m_error, text, sizeof text);
  if (!msg || !*msg) return false;
  snprintf(buffer, size, "%s", msg);
  return true;
}

void ThrowSerialException(const char* call) {
  int err = errno;
  char text[256];
  const char* msg = strerror_r(err, text, sizeof text);
  throw CSerialException(err, std::string(call) + ": " + (msg ? msg : "unknown error"));
}

CSerialPort::~CSerialPort() {
  Close();
}

static bool BaudConstant(int baud, speed_t* out) {
  switch (baud) {
    case 115200:
      *out = B115200;
      return true;
    case 460800:
      *out = B460800;
      return true;
    default:
      return false;
  }
}

bool CSerialPort::Open(const std::string& path, int baud) {
  Close();
  speed_t speed;
  if (!BaudConstant(baud, &speed)) {
    m_openError = EINVAL;
    return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_openError = errno;
    return false;
  }
  // Another program holding the port makes it busy, as on the original platform.
  if (ioctl(fd, TIOCEXCL) != 0 || !isatty(fd)) {
    m_openError = errno ? errno : ENOTTY;
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_openError = 0;
  termios tio;
  if (tcgetattr(m_fd, &tio) != 0) {
    int err = errno;
    Close();
    errno = err;
    ThrowSerialException("tcgetattr");
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
    int err = errno;
    Close();
    errno = err;
    ThrowSerialException("tcsetattr");
  }
  // Bytes received before this open came at whatever speed the line had then.
  // Only input is dropped: on a pseudo-terminal an output flush reaches into
  // the other side's unread input and would take back the last thing said
  // before a reopen, such as the logger's line-speed switch.
  tcflush(m_fd, TCIFLUSH);
  return true;
}

void CSerialPort::Close() {
  if (m_fd < 0) return;
  // Drop exclusivity first: a pseudo-terminal keeps the flag across closes.
  ioctl(m_fd, TIOCNXCL);
  ::close(m_fd);
  m_fd = -1;
}

size_t CSerialPort::BytesWaiting() {
  if (m_fd < 0) {
    errno = EBADF;
    ThrowSerialException("FIONREAD");
  }
  int n = 0;
  if (ioctl(m_fd, FIONREAD, &n) != 0) ThrowSerialException("FIONREAD");
  if (n > 0) return static_cast<size_t>(n);
  // An unplugged device may still answer FIONREAD with 0: look for a hang-up.
  pollfd pfd{m_fd, POLLIN, 0};
  if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    errno = EIO;
    ThrowSerialException("poll");
  }
  return 0;
}

size_t CSerialPort::Read(void* buffer, size_t size) {
  if (m_fd < 0) {
    errno = EBADF;
    ThrowSerialException("read");
  }
  if (!size) return 0;
  for (;;) {
    ssize_t r = ::read(m_fd, buffer, size);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ThrowSerialException("read");
  }
}

void CSerialPort::Write(const void* data, size_t size) {
  if (m_fd < 0) {
    errno = EBADF;
    ThrowSerialException("write");
  }
  const char* p = static_cast<const char*>(data);
  int waits = 0;
  while (size) {
    ssize_t w = ::write(m_fd, p, size);
    if (w > 0) {
      p += w;
      size -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output buffer full: wait for room, but never for ever.
      pollfd pfd{m_fd, POLLOUT, 0};
      int r = poll(&pfd, 1, 100);
      if (r < 0 && errno != EINTR) ThrowSerialException("poll");
      if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        errno = EIO;
        ThrowSerialException("write");
      }
      if (r == 0 && ++waits > 50) {
        errno = ETIMEDOUT;
        ThrowSerialException("write");
      }
      continue;
    }
    if (w == 0) errno = EIO;
    ThrowSerialException("write");
  }
}

std::unique_ptr<SerialTransport_I> MakeSerialPort() {
  return std::make_unique<CSerialPort>();
}
