/*
 * Finds serial ports by walking class/tty below a sysfs root and turning matching entries into
 * device node paths. ListTtys does the shared work: it resolves the device and driver of each tty
 * and sorts the result by name, and the two scans then filter that list. The overloads without
 * roots copy the shared pair under its mutex and pass the copy on, so no lock is held during the
 * slow directory walk. Files or links that cannot be read make a device drop out of a match
 * instead of raising an error.
 */
#include "plat/portscan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::mutex g_rootsLock;
PortScanRoots_S g_roots;

// Upper limit for both scans; each stops as soon as its list reaches this size.
constexpr size_t kMaxPorts = 256;

std::string ReadSmallFile(const fs::path& p) {
  std::ifstream f(p);
  // Only the first line counts, without trailing white space. A missing or unreadable file looks
  // the same as an empty one.
  std::string s;
  if (f) std::getline(f, s);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Name of the driver a sysfs device is bound to ("" when none).
std::string DriverOf(const fs::path& device) {
  std::error_code ec;
  fs::path target = fs::read_symlink(device / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

// USB vendor and product ids of the nearest USB device above a sysfs device.
bool UsbIdsOf(const fs::path& device, const fs::path& sysRoot, std::string* vid, std::string* pid) {
  std::error_code ec;
  // The device paths are canonical, so the root must be too, or the comparison that ends the climb
  // could miss it.
  fs::path root = fs::weakly_canonical(sysRoot, ec);
  // Starts at the device itself and climbs one folder at a time. A tty usually hangs below a USB
  // interface folder, while the id files sit in the USB device folder above it.
  for (fs::path p = device; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (p == root) break;
    if (fs::exists(p / "idVendor", ec) && fs::exists(p / "idProduct", ec)) {
      *vid = ReadSmallFile(p / "idVendor");
      *pid = ReadSmallFile(p / "idProduct");
      return true;
    }
  }
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// ttyUSB2 before ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
      while (j2 < b.size() && isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
      std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
      // Leading zeros do not count. For a run of zeros find_first_not_of gives npos, and the min
      // turns that into erasing the whole run.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      // Without leading zeros the longer number is the larger one, so 2 sorts before 10 and digit
      // runs too long for an integer type still compare correctly.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = i2;
      j = j2;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

struct TtyDevice_S {
  std::string name;    // ttyUSB0
  fs::path device;     // resolved sysfs device of the tty
  std::string driver;  // driver of that device
};

std::vector<TtyDevice_S> ListTtys(const PortScanRoots_S& roots) {
  std::vector<TtyDevice_S> out;
  std::error_code ec;
  fs::path cls = fs::path(roots.sysfs) / "class" / "tty";
  // An error on ec, such as a missing class/tty, ends the loop with what was found so far. Entries
  // use their own ec2, so one bad device does not stop the scan.
  for (fs::directory_iterator it(cls, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code ec2;
    fs::path link = it->path() / "device";
    if (!fs::exists(link, ec2)) continue;  // virtual terminals have no device
    fs::path device = fs::canonical(link, ec2);
    if (ec2) continue;
    out.push_back({name, device, DriverOf(device)});
  }
  std::sort(out.begin(), out.end(),
            [](const TtyDevice_S& a, const TtyDevice_S& b) { return NaturalLess(a.name, b.name); });
  return out;
}

std::string DevPath(const PortScanRoots_S& roots, const std::string& name) {
  std::string dev = roots.dev.empty() ? "/dev" : roots.dev;
  // The line above makes sure dev is not empty, which back() needs. Both "/dev" and "/dev/" give
  // "/dev/ttyUSB0".
  if (dev.back() != '/') dev += '/';
  return dev + name;
}

}  // namespace

void SetPortScanRoots(const PortScanRoots_S& roots) {
  std::lock_guard<std::mutex> g(g_rootsLock);
  // An empty root goes back to the built-in default, not to the value set before.
  g_roots.sysfs = roots.sysfs.empty() ? "/sys" : roots.sysfs;
  g_roots.dev = roots.dev.empty() ? "/dev" : roots.dev;
}

const PortScanRoots_S& GetPortScanRoots() {
  return g_roots;
}

int EnumCp210xPorts(std::vector<std::string>& ports) {
  PortScanRoots_S roots;
  {
    std::lock_guard<std::mutex> g(g_rootsLock);
    roots = g_roots;
  }
  return EnumCp210xPorts(ports, roots);
}

int EnumCp210xPorts(std::vector<std::string>& ports, const PortScanRoots_S& roots) {
  ports.clear();
  for (const TtyDevice_S& t : ListTtys(roots)) {
    bool match = t.driver == "cp210x";
    if (!match) {
      std::string vid, pid;
      // The ids are compared in lower case, so the hex digits may come in either case. This
      // catches a bridge whose tty is bound to a driver of another name.
      match = UsbIdsOf(t.device, roots.sysfs, &vid, &pid) && Lower(vid) == "10c4" &&
              Lower(pid) == "ea60";
    }
    if (!match) continue;
    std::string path = DevPath(roots, t.name);
    if (std::find(ports.begin(), ports.end(), path) != ports.end()) continue;
    ports.push_back(path);
    if (ports.size() >= kMaxPorts) break;
  }
  return static_cast<int>(ports.size());
}

int EnumSerialPorts(std::vector<std::string>& ports) {
  PortScanRoots_S roots;
  {
    std::lock_guard<std::mutex> g(g_rootsLock);
    roots = g_roots;
  }
  return EnumSerialPorts(ports, roots);
}

int EnumSerialPorts(std::vector<std::string>& ports, const PortScanRoots_S& roots) {
  ports.clear();
  for (const TtyDevice_S& t : ListTtys(roots)) {
    // No bound driver is taken to mean no hardware.
    if (t.driver.empty()) continue;
    // The 8250 driver lists every legacy UART slot; type 0 means no chip behind it.
    if (t.driver == "serial8250" || t.driver == "port") {
      std::string type = ReadSmallFile(fs::path(roots.sysfs) / "class" / "tty" / t.name / "type");
      // An unreadable type is treated like type 0, and the slot is left out.
      if (type.empty() || type == "0") continue;
    }
    ports.push_back(DevPath(roots, t.name));
    if (ports.size() >= kMaxPorts) break;
  }
  return static_cast<int>(ports.size());
}
