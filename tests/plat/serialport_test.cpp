// Serial port on a pseudo-terminal, and the CP210x scan over a fake sysfs tree.
#include "plat/serialport.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "common/testenv.h"
#include "common/wait.h"
#include "plat/portscan.h"

namespace fs = std::filesystem;

namespace {

// The far end of a pseudo-terminal: what a device would be.
struct PtyPair {
  int master = -1;
  std::string path;
  PtyPair() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. O_NONBLOCK makes a
    // read with nothing waiting fail at once, which Read() needs to poll without hanging.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A failure leaves path empty, which is what the tests check before they use the pair.
    if (master < 0 || grantpt(master) || unlockpt(master)) return;
    path = ptsname(master);
  }
  ~PtyPair() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    // Marks the descriptor as closed, so the destructor does not close it again after a test has
    // unplugged the device by hand.
    master = -1;
  }
  // Reads until n bytes came; fewer only when they never come.
  std::string Read(size_t n) {
    std::string s;
    // Each try drains what is there and stops at the first empty read; WaitUntil then tries again.
    // The result can be longer than n when more bytes are waiting, so comparing it also catches
    // surplus output.
    testenv::WaitUntil([&] {
      char buf[256];
      for (ssize_t r; s.size() < n && (r = read(master, buf, sizeof buf)) > 0;) s.append(buf, r);
      return s.size() >= n;
    });
    return s;
  }
};

TEST(SerialPort, OpensRaw8N1WithoutFlowControlAtBothSpeeds) {
  for (int baud : {115200, 460800}) {
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.path, baud)) << baud;
    termios t;
    ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
    // termios keeps speed codes, not plain numbers, so the baud rate has to be translated before
    // comparing.
    EXPECT_EQ(cfgetospeed(&t), baud == 115200 ? B115200 : B460800);
    EXPECT_EQ(cfgetispeed(&t), baud == 115200 ? B115200 : B460800);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    // ICRNL would turn a received carriage return into a line feed, and XON/XOFF handling would
    // take two byte values out of the data.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    // Line mode would hold input back until a line ends, and echo would send the device its own
    // words.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    int excl = 0;
    ASSERT_EQ(ioctl(port.Handle(), TIOCGEXCL, &excl), 0);
    EXPECT_TRUE(excl) << "port not opened exclusively";
  }
}

TEST(SerialPort, OpenFailuresLeaveThePortClosedWithErrno) {
  struct Case {
    const char* what;
    std::string path;
    int baud;
    int error;
  };
  fs::path dir = testenv::MakeTempDir("serial");
  testenv::WriteFile(dir / "plain", "not a tty");
  PtyPair pty;
  // Each row breaks one thing only. The speed case uses a real pseudo-terminal, so nothing but the
  // 9600 can be the reason for EINVAL.
  const Case cases[] = {
      {"missing device", (dir / "ttyUSB9").string(), 115200, ENOENT},
      {"not a terminal", (dir / "plain").string(), 115200, ENOTTY},
      {"unsupported speed", pty.path, 9600, EINVAL},
  };
  for (const Case& c : cases) {
    CSerialPort port;
    EXPECT_FALSE(port.Open(c.path, c.baud)) << c.what;
    EXPECT_FALSE(port.IsOpen()) << c.what;
    EXPECT_EQ(port.LastOpenError(), c.error) << c.what;
  }
}

TEST(SerialPort, ReadsWritesAndDropsBytesFromBeforeTheOpen) {
  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  {
    // A first user leaves unread bytes on the line.
    CSerialPort first;
    ASSERT_TRUE(first.Open(pty.path, 115200));
    ASSERT_EQ(write(pty.master, "stale", 5), 5);
    // Waits until all five bytes have arrived on the port's side; otherwise they could come in
    // after the second open and be taken for new data.
    ASSERT_TRUE(testenv::WaitUntil([&] { return first.BytesWaiting() == 5; }));
  }
  CSerialPort port;
  ASSERT_TRUE(port.Open(pty.path, 115200));
  // Opening must have thrown away the five unread bytes.
  EXPECT_EQ(port.BytesWaiting(), 0u);
  port.Write("$PMTK182,2,8*33\r\n", 17);
  EXPECT_EQ(pty.Read(17), "$PMTK182,2,8*33\r\n");
  ASSERT_EQ(write(pty.master, "abc", 3), 3);
  EXPECT_TRUE(testenv::WaitUntil([&] { return port.BytesWaiting() == 3; }));
  // Zero-filled, so the three bytes read are followed by a terminator and can be compared as a
  // string.
  char buf[8] = {};
  EXPECT_EQ(port.Read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(port.Read(buf, sizeof buf), 0u) << "a read must not block";
}

TEST(SerialPort, WhatWasSaidBeforeAReopenStillReachesTheDevice) {
  // The line-speed switch is the last thing said before the port is opened
  // again at the new speed; the device may read it only after that open.
  // Repeated: the loss, where it happens, depends on the kernel's timing.
  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  CSerialPort port;
  std::string said;
  for (int i = 0; i < 20; ++i) {
    const int baud = i % 2 ? 115200 : 460800;
    // Each round starts at the speed the last one ended with: round 0 goes from 115200 to 460800,
    // round 1 back again. From the second round on, this call also finds the port still open.
    ASSERT_TRUE(port.Open(pty.path, i % 2 ? 460800 : 115200));
    const std::string cmd = "$PMTK182,14," + std::to_string(baud) + "\r\n";
    port.Write(cmd.data(), cmd.size());
    said += cmd;
    port.Close();
    ASSERT_TRUE(port.Open(pty.path, baud));
  }
  // Nothing is read until all rounds are over. Twenty commands of 20 bytes make 400, and each must
  // have outlived the close and reopen that followed it, in order.
  EXPECT_EQ(pty.Read(said.size()), said);
}

TEST(SerialPort, UnpluggedDeviceThrowsWithErrnoAndItsText) {
  PtyPair pty;
  CSerialPort port;
  ASSERT_TRUE(port.Open(pty.path, 115200));
  pty.CloseMaster();  // the device is gone
  try {
    port.BytesWaiting();
    FAIL() << "no exception";
  } catch (const CSerialException& e) {
    EXPECT_EQ(e.Error(), EIO);
    char text[128];
    EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, strerror(EIO));
    // Room for five characters and the terminator: a longer message must be cut to fit and still
    // end properly.
    char small[6];
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string(strerror(EIO)).substr(0, 5));
  }
  EXPECT_THROW(port.Write("x", 1), CSerialException);
  port.Close();
  // After Close() the same call still throws, so a closed port is not mistaken for one with no
  // bytes waiting.
  EXPECT_THROW(port.BytesWaiting(), CSerialException) << "a closed port is no port";
}

// A fake sysfs: class/tty/<name>/device links into devices/, with drivers and
// USB ids where a real kernel puts them.
class FakeSysfs {
 public:
  FakeSysfs() : root_(testenv::MakeTempDir("sysfs")) {
    fs::create_directories(root_ / "class" / "tty");
  }
  // A USB serial adapter: usb device <vid:pid> / interface / port <name>.
  void AddUsb(const std::string& name, const std::string& vid, const std::string& pid,
              const std::string& driver) {
    // The counter gives each adapter its own USB device folder. The first one added as ttyUSB10
    // ends up in 1-1/1-1:1.0/ttyUSB10, with the ids two levels above the port.
    fs::path usb = root_ / "devices" / "pci0000:00" / "usb1" / ("1-" + std::to_string(++n_));
    testenv::WriteFile(usb / "idVendor", vid + "\n");
    testenv::WriteFile(usb / "idProduct", pid + "\n");
    fs::path port = usb / (usb.filename().string() + ":1.0") / name;
    fs::create_directories(port);
    Bind(port, driver);
    AddTty(name, port);
  }
  // A legacy UART slot with a chip type (0 = nothing behind it).
  void AddUart(const std::string& name, int type) {
    fs::path dev = root_ / "devices" / "platform" / "serial8250" / name;
    fs::create_directories(dev);
    Bind(dev, "serial8250");
    AddTty(name, dev);
    // Written through the class/tty link, so the file lands in the tty folder that AddTty made;
    // AddTty therefore has to run first.
    testenv::WriteFile(root_ / "class" / "tty" / name / "type", std::to_string(type) + "\n");
  }
  // A virtual terminal: no device behind it.
  void AddVirtual(const std::string& name) {
    fs::create_directories(root_ / "devices" / "virtual" / "tty" / name);
    // The link leads to a folder without a "device" entry, which is what sets a virtual terminal
    // apart from the other two kinds.
    fs::create_directory_symlink(root_ / "devices" / "virtual" / "tty" / name,
                                 root_ / "class" / "tty" / name);
  }
  PortScanRoots_S Roots() const { return {root_.string(), "/dev"}; }

 private:
  void Bind(const fs::path& dev, const std::string& driver) {
    // No name means no "driver" link at all, as for an adapter that no driver has claimed.
    if (driver.empty()) return;
    fs::path drv = root_ / "bus" / "usb-serial" / "drivers" / driver;
    fs::create_directories(drv);
    fs::create_directory_symlink(drv, dev / "driver");
  }
  // Makes both links a scan can follow: class/tty/<name> to the tty folder, and from there
  // "device" back to the hardware folder.
  void AddTty(const std::string& name, const fs::path& dev) {
    fs::path tty = dev / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(dev, tty / "device");
    fs::create_directory_symlink(tty, root_ / "class" / "tty" / name);
  }
  fs::path root_;
  int n_ = 0;
};

TEST(PortScan, ListsOnlyCp210xBridgesInNaturalOrder) {
  FakeSysfs sys;
  sys.AddUsb("ttyUSB10", "10c4", "ea60", "cp210x");
  sys.AddUsb("ttyUSB2", "10c4", "ea60", "cp210x");
  sys.AddUsb("ttyUSB3", "0403", "6001", "ftdi_sio");  // another adapter
  sys.AddUsb("ttyUSB4", "10C4", "EA60", "");          // bridge with no driver bound yet
  sys.AddUsb("ttyUSB5", "10c4", "ea70", "cp210x");    // a sibling chip on the cp210x driver
  sys.AddUsb("ttyACM0", "1546", "01a7", "cdc_acm");
  sys.AddUart("ttyS0", 4);
  sys.AddVirtual("tty1");
  std::vector<std::string> ports = {"left over"};
  // The old entry must be cleared, not added to. Numbers sort by value: plain text order would put
  // ttyUSB10 before ttyUSB2. The ids are matched in either letter case.
  EXPECT_EQ(EnumCp210xPorts(ports, sys.Roots()), 4);
  EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB4", "/dev/ttyUSB5",
                                             "/dev/ttyUSB10"}));
}

TEST(PortScan, SerialPortListSkipsEmptyUartSlotsAndTerminals) {
  FakeSysfs sys;
  sys.AddUsb("ttyUSB0", "10c4", "ea60", "cp210x");
  sys.AddUsb("ttyUSB1", "0403", "6001", "ftdi_sio");
  sys.AddUart("ttyS0", 4);
  sys.AddUart("ttyS1", 0);
  sys.AddVirtual("tty1");
  std::vector<std::string> ports;
  // ttyS1 drops out for its chip type 0 and tty1 for having no device; adapters of other makes
  // count here, unlike in the scan above.
  EXPECT_EQ(EnumSerialPorts(ports, sys.Roots()), 3);
  EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST(PortScan, MissingSysfsAndTheProcessWideRoots) {
  std::vector<std::string> ports{"x"};
  PortScanRoots_S nowhere{(testenv::MakeTempDir("nosys") / "absent").string(), "/dev"};
  // A missing tree gives zero ports and an emptied list, not an error.
  EXPECT_EQ(EnumCp210xPorts(ports, nowhere), 0);
  EXPECT_TRUE(ports.empty());

  FakeSysfs sys;
  sys.AddUsb("ttyUSB0", "10c4", "ea60", "cp210x");
  fs::path dev = testenv::MakeTempDir("dev");
  PortScanRoots_S roots = sys.Roots();
  roots.dev = dev.string();
  // Applies to scans called without roots of their own, as the next one is.
  SetPortScanRoots(roots);
  EXPECT_EQ(EnumCp210xPorts(ports), 1);
  // The path is put together from the dev root and the port's name; no such node was created in
  // that folder.
  EXPECT_EQ(ports, std::vector<std::string>{(dev / "ttyUSB0").string()});
  // The setting lasts as long as the process, so it is put back; empty roots bring back the
  // system's own folders.
  SetPortScanRoots({});
  EXPECT_EQ(GetPortScanRoots().sysfs, "/sys");
  EXPECT_EQ(GetPortScanRoots().dev, "/dev");
}

}  // namespace
