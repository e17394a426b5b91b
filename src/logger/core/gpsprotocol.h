#pragma once
// The logger's wire protocol: sentence framing and checksums, the bodies of the
// sentences sent, the parsing of settings replies, and the address arithmetic of
// the log memory. Pure functions; the engine (gpsdevice.h) drives them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utDM/astr.h"

// Longest field the framer accepts, and the size of one read from the port.
constexpr int kLoggerFieldMax = 4351;
constexpr int kLoggerReceiveSize = 4352;
// Bytes of log memory in one data reply at most.
constexpr int kLoggerDataReplyMax = 2048;
// Largest log memory accepted: a next-write address beyond it is corrupt.
constexpr int kLoggerMemoryMax = 0x1000000;
// Bytes asked for by one memory request.
constexpr int kLoggerChunkSize = 0x8000;

// Which logger family a connection expects.
enum LoggerDeviceType : int {
  DEVICE_ANY = 0,
  DEVICE_KWL = 3,
  DEVICE_VRN = 5,  // the one the program uses
  DEVICE_PELUMAR = 6,
};

// What the logger reported in one connection; also a write request, where -1
// (255 for the byte fields) and an empty name mean "leave unchanged".
struct LoggerSettings_S {
  AStr_C idText;         // identification reply
  AStr_C firmware;       // firmware release, e.g. "B-core_1.2"
  AStr_C loggerVersion;  // "MTK Logger: V1.350000"
  AStr_C deviceName;     // the logger's user-given name
  std::string port;      // device path of the connection that read them
  int memoryUsed = -1;   // percent
  int nextWriteAddress = -1;
  int interval = -1;  // seconds between records
  int distance = -1;  // metres between records
  int speed = -1;     // km/h above which records are written
  uint8_t loggingOn = 255;
  uint8_t recordMethod = 255;  // 1 overwrite when full, 0 stop
  uint8_t heightFlag = 255;    // format-mask bit 4
  uint8_t speedFlag = 255;     // format-mask bit 5
  uint8_t buttonFlag = 255;    // format-mask bit 17
  uint8_t nameSupported = 255;
  uint32_t formatMask = 0xFFFFFFFFu;
  int maxRecordLength = -1;  // of that format with 32 satellites
  int flashId = -1;
  int recordCount = -1;

  void Reset();
};

// Format-mask bits the settings expose as flags.
constexpr uint32_t kMaskHeight = 1u << 4;
constexpr uint32_t kMaskSpeed = 1u << 5;
constexpr uint32_t kMaskButton = 1u << 17;

// Two upper-case hexadecimal digits of a byte.
void ByteToHex(uint8_t value, char out[2]);
// XOR of the body bytes.
uint8_t SentenceChecksum(std::string_view body);
// "$" body "*" checksum CR LF.
std::string FrameSentenceText(std::string_view body);

// Strict hexadecimal: 1 to 8 digits of either case and nothing else.
bool HexToInt(std::string_view text, uint32_t* value);
// Strict decimal: an optional sign and 1 to 9 digits and nothing else.
bool DecimalToInt(std::string_view text, int* value);
// Decodes hexadecimal pairs into buffer (an odd last character is ignored).
// Returns the byte count, or -1 when a character is not a hexadecimal digit
// or the text holds more than capacity bytes.
int HexToBytes(std::string_view text, uint8_t* buffer, int capacity);

// The decimal number after the first four characters of a PMTK or PKWL field.
int SentenceNumber(std::string_view firstField);
// True when the framed sentence (or body) is the command: the command text
// follows the "$" and ends at a field boundary (",", "*" or the end), so that an
// acknowledgement of PMTK182,1 never matches PMTK182,14,...
bool IsSentenceOf(std::string_view framed, std::string_view command);
// Command text acknowledged by PMTK001 fields ("PMTK" + field 1 and "," + fields 2
// to count - 2) and its flag (the last field); false with fewer than 3 fields.
bool AckCommand(const std::vector<std::string>& fields, std::string* command, int* flag);

// Settings replies PMTK182,3,item,value, items 2 to 12 (erase status 1 is the
// engine's). False when the item is unknown or the value malformed or absurd;
// the settings are then unchanged.
bool ApplySettingsReply(LoggerSettings_S& s, int item, std::string_view value);
// Percent of the 64 sectors of 65,024 data bytes in use below the address.
int MemoryUsedPercent(uint32_t nextWriteAddress);
// Last address of the last 64 KB sector in use; -1 for an empty log.
int64_t LastLogAddress(int64_t nextWriteAddress);
// Whether the firmware release allows the 460800 baud download.
bool FirmwareAllowsHighSpeed(std::string_view release);
// The logger's mask with the request's flags applied (255 keeps a bit, non-zero
// sets it, zero clears only that bit).
uint32_t ApplyMaskFlags(uint32_t mask, uint8_t height, uint8_t speed, uint8_t button);
// The mask as it is written: bits 14 to 16 need the satellite id bit 13.
uint32_t MaskForWrite(uint32_t mask);

// Bodies of the sentences the program sends.
std::string BodyIdentify();                                   // PKWL000,KWL
std::string BodyProbe();                                      // Pelumar
std::string BodyQuery(int item);                              // PMTK182,2,item
std::string BodyQueryFlashId();                               // PMTK182,2,9,9F
std::string BodyQueryFirmware();                              // PMTK605
std::string BodyQueryVersion();                               // PMTK182,2,12
std::string BodyQueryName();                                  // PKWL002,2
std::string BodyStopLogging();                                // PMTK182,5
std::string BodyStartLogging();                               // PMTK182,4
std::string BodyWriteName(std::string_view name);             // PKWL002,1,name
std::string BodyWriteItem(int item, int value);               // PMTK182,1,item,value
std::string BodyWriteMask(uint32_t mask);                     // PMTK182,1,2,MASK
std::string BodyErase();                                      // PMTK182,6,1
std::string BodyReadMemory(uint32_t address, uint32_t size);  // PMTK182,7,ADDR,SIZE
std::string BodyBaudRate(int baud);                           // PMTK182,14,baud

// Sentence framing, fed byte by byte: "$" body "*" two hex digits and CR or LF.
// Bad checksums, bad digits and fields over kLoggerFieldMax bytes are dropped;
// a sentence that ends at CR or LF without "*" keeps the fields closed by commas.
class SentenceFramer_C {
 public:
  enum State { WAITING, AFTER_SENTENCE, BODY, CHECKSUM1, CHECKSUM2, LINE_END, COMPLETE };

  // Starts one read pass: a sentence completed before is left behind.
  void BeginPass() {
    if (m_state == COMPLETE) m_state = AFTER_SENTENCE;
  }
  // Takes one byte; true when it completed a sentence.
  bool Push(uint8_t byte);
  void Reset();

  State GetState() const { return m_state; }
  const std::vector<std::string>& Fields() const { return m_fields; }
  void ClearFields() { m_fields.clear(); }
  // Text of the field being framed; after "*" the last field's.
  const std::string& CurrentField() const { return m_field; }

 private:
  void Discard();

  State m_state = WAITING;
  std::vector<std::string> m_fields;
  std::string m_field;
  uint8_t m_running = 0;
  uint8_t m_received = 0;
};
