#pragma once
// Serial line on a device path: termios, raw 8N1, no flow control.
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Error of a port call that failed after the port was open; carries errno.
class CSerialException : public std::runtime_error {
 public:
  CSerialException(int error, const std::string& what);
  int Error() const { return m_error; }
  // Copies the system's text for the error into buffer, cut to size (with its NUL).
  // False with an empty buffer when the system has no text for it.
  bool GetErrorMessage(char* buffer, size_t size) const;

 private:
  int m_error;
};

// Throws a CSerialException holding the calling thread's errno.
[[noreturn]] void ThrowSerialException(const char* call);

// Byte transport of the logger link. The serial port is the real one; tests plug in
// doubles. Open failures return false; later failures throw CSerialException.
class SerialTransport_I {
 public:
  virtual ~SerialTransport_I() = default;
  // Opens the device at the baud rate (closing first when open).
  virtual bool Open(const std::string& path, int baud) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Bytes queued for reading; throws when the line is gone.
  virtual size_t BytesWaiting() = 0;
  // Reads at most size bytes without blocking; returns the count.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // Writes all bytes; throws when the line is gone.
  virtual void Write(const void* data, size_t size) = 0;
};

using SerialTransportFactory = std::function<std::unique_ptr<SerialTransport_I>()>;

// The termios port: opened O_RDWR|O_NOCTTY and exclusive (TIOCEXCL).
class CSerialPort : public SerialTransport_I {
 public:
  CSerialPort() = default;
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // False (and closed) when the device cannot be opened or the baud rate is not
  // 115200 or 460800; throws when the line settings cannot be read or written.
  bool Open(const std::string& path, int baud) override;
  void Close() override;
  bool IsOpen() const override { return m_fd >= 0; }
  size_t BytesWaiting() override;
  size_t Read(void* buffer, size_t size) override;
  void Write(const void* data, size_t size) override;

  int Handle() const { return m_fd; }
  // errno of the last failed Open (0 after a successful one).
  int LastOpenError() const { return m_openError; }

 private:
  int m_fd = -1;
  int m_openError = 0;
};

// Makes a CSerialPort; the default transport of the logger link.
std::unique_ptr<SerialTransport_I> MakeSerialPort();
