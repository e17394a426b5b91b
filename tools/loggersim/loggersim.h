#pragma once
// A MediaTek-chipset GPS data logger on a pseudo-terminal, for tests and manual
// runs. It speaks the logger's wire protocol: NMEA-style sentences "$" body "*"
// checksum CR LF, identification PKWL000/PKWL001, device name PKWL002, settings
// queries and writes PMTK182,2 / PMTK182,1 answered by PMTK182,3 and PMTK001
// acknowledgements, firmware PMTK605/PMTK705, memory reads PMTK182,7 answered by
// PMTK182,8 replies of at most 2048 bytes, erase PMTK182,6 and line speed
// PMTK182,14. It keeps its side of the pseudo-terminal open across the
// program's close and reopen, and drops whatever crosses the line while the
// program's line speed differs from its own, as a real line would garble it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace loggersim {

// Faults a test can switch on. Data replies are counted from 0 over the
// simulator's life, in the order they are sent.
struct Faults {
  bool silent = false;         // sends and answers nothing, like a switched-off logger
  bool wrongIdentity = false;  // identifies as a logger of another family
  int dropReply = -1;          // this data reply is never sent
  int shortReply = -1;         // this data reply carries only its first 1000 bytes
  int badChecksumReply = -1;   // this data reply goes out with a wrong checksum
  int overlongReply = -1;      // this data reply carries 2048 + 64 bytes
  int stallAfterReplies = -1;  // after this many data replies memory reads go unanswered
  bool eraseNeverCompletes = false;
  int rejectFlag = -1;  // 0, 1 or 2: writes and erase are acknowledged with it and ignored
  bool ignoreBaudSwitch = false;  // the line speed never changes
};

struct Config {
  std::string identity = "VRN GPS Logger";  // PKWL001 text
  std::string firmware = "B-core_1.2";      // PMTK705 release (460800 allowed)
  int version = 135;                        // version x 100
  bool nameSupported = true;
  std::string name = "Ombrix Trail";
  uint32_t formatMask = 0x0002003F;
  int interval = 5;      // s
  int distance = 0;      // m
  int speed = 0;         // km/h
  int recordMethod = 1;  // 1 overwrite, 2 stop when full
  bool logging = true;
  uint32_t flashId = 0x001620C2;
  int recordCount = 0;
  size_t memorySize = 0x200000;  // bytes of flash
  int eraseDelayMs = 4000;
  int nmeaPeriodMs = 1000;  // at most 1000
  // Runs the simulator's time this many times faster than real time (the
  // program's clock must be scaled the same way).
  double speedup = 1.0;
  // Milliseconds of a monotonic clock that the logger's time follows instead
  // of real time times speedup: a test shares the program's clock, or moves
  // the time itself.
  std::function<int64_t()> clockMs;
};

// A snapshot of the logger's state.
struct State {
  int interval = 0, distance = 0, speed = 0, recordMethod = 0;
  bool logging = false;
  uint32_t formatMask = 0;
  std::string name;
  int baud = 115200;
  uint32_t nextWriteAddress = 0;
  int recordCount = 0;
  bool erasing = false;
  int erases = 0;                 // completed erases
  int dataReplies = 0;            // data replies counted (sent or faulted)
  int memoryRequests = 0;         // PMTK182,7 received
  int rejectedSentences = 0;      // input dropped by framing or checksum
  std::vector<int> baudSwitches;  // every speed it switched to, in order
  int garbledBytes = 0;           // bytes lost to a line-speed mismatch
  int64_t inputBytes = 0;         // bytes taken from the line, once judged
};

class LoggerSim {
 public:
  explicit LoggerSim(const Config& config = Config());
  ~LoggerSim();
  LoggerSim(const LoggerSim&) = delete;
  LoggerSim& operator=(const LoggerSim&) = delete;

  // Opens the pseudo-terminal and starts the logger's thread.
  bool Start(std::string* error = nullptr);
  // Closes its side: for the program the logger is unplugged.
  void Stop();
  bool Running() const;
  // Path of the program's side (/dev/pts/N).
  std::string DevicePath() const;

  // Loads memory from address 0 (the rest reads erased) and sets the next
  // write address to its size.
  void SetMemory(const std::vector<uint8_t>& image);
  void SetNextWriteAddress(uint32_t address);
  // The whole flash.
  std::vector<uint8_t> Memory() const;
  void SetFaults(const Faults& faults);
  State GetState() const;
  // Bodies of every sentence accepted, in order.
  std::vector<std::string> Received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace loggersim
