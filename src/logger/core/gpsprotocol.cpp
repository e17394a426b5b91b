/*
 * Turns logger commands into framed text and received bytes back into values. On the way out a
 * Body function gives the command text and FrameSentenceText adds the checksum and line end. On
 * the way in SentenceFramer_C takes one byte at a time and collects the comma-separated fields,
 * which SentenceNumber, AckCommand and ApplySettingsReply can then interpret. Only the framer
 * keeps state between calls. HexToInt and DecimalToInt are strict, and a refused text leaves the
 * caller's variable as it was.
 */
#include "logger/core/gpsprotocol.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "logger/core/logdecode.h"

// These values repeat the member initialisers in the struct, so a change to one must be made in
// both.
void LoggerSettings_S::Reset() {
  idText.Free();
  firmware.Free();
  loggerVersion.Free();
  deviceName.Free();
  port.clear();
  memoryUsed = -1;
  nextWriteAddress = -1;
  interval = -1;
  distance = -1;
  speed = -1;
  loggingOn = 255;
  recordMethod = 255;
  heightFlag = 255;
  speedFlag = 255;
  buttonFlag = 255;
  nameSupported = 255;
  formatMask = 0xFFFFFFFFu;
  maxRecordLength = -1;
  flashId = -1;
  recordCount = -1;
}

void ByteToHex(uint8_t value, char out[2]) {
  static const char kDigits[] = "0123456789ABCDEF";
  out[0] = kDigits[value >> 4];
  out[1] = kDigits[value & 15];
}

// Commas count, the "$" and "*" do not: "PMTK605" gives 0x31 and is sent as $PMTK605*31.
uint8_t SentenceChecksum(std::string_view body) {
  uint8_t x = 0;
  for (char c : body) x ^= static_cast<uint8_t>(c);
  return x;
}

std::string FrameSentenceText(std::string_view body) {
  std::string s;
  s.reserve(body.size() + 6);
  s += '$';
  s += body;
  s += '*';
  char hex[2];
  ByteToHex(SentenceChecksum(body), hex);
  s.append(hex, 2);
  s += "\r\n";
  return s;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HexToInt(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

bool DecimalToInt(std::string_view text, int* value) {
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  // Also refuses a lone sign. Nine digits reach 999,999,999 at most, so v cannot overflow.
  if (i == text.size() || text.size() - i > 9) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = neg ? -v : v;
  return true;
}

int HexToBytes(std::string_view text, uint8_t* buffer, int capacity) {
  size_t pairs = text.size() / 2;
  if (pairs > static_cast<size_t>(capacity)) return -1;
  for (size_t i = 0; i < pairs; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    buffer[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return static_cast<int>(pairs);
}

int SentenceNumber(std::string_view firstField) {
  if (firstField.size() <= 4) return 0;
  int v = 0;
  // The leading digits, as the logger's numbers are read.
  std::from_chars(firstField.data() + 4, firstField.data() + firstField.size(), v);
  return v;
}

bool IsSentenceOf(std::string_view framed, std::string_view command) {
  if (!framed.empty() && framed[0] == '$') framed.remove_prefix(1);
  if (command.empty() || framed.substr(0, command.size()) != command) return false;
  if (framed.size() == command.size()) return true;
  char next = framed[command.size()];
  return next == ',' || next == '*' || next == '\r' || next == '\n';
}

// The fields {PMTK001, 182, 1, 3} give "PMTK182,1" and flag 3. The first field is not checked
// here, so the caller must know that the sentence is an acknowledgement. A flag that is no number
// becomes -1 and the call still succeeds.
bool AckCommand(const std::vector<std::string>& fields, std::string* command, int* flag) {
  size_t n = fields.size();
  if (n < 3) return false;
  std::string cmd = "PMTK" + fields[1];
  for (size_t i = 2; i + 1 < n; ++i) {
    cmd += ',';
    cmd += fields[i];
  }
  int f = -1;
  if (!DecimalToInt(fields[n - 1], &f)) f = -1;
  *command = cmd;
  *flag = f;
  return true;
}

// Rounds up to started sectors, takes 512 bytes off for each and divides by 64 * 65,024 =
// 4,161,536. For 0x200000 that is 32 sectors, 2,080,768 data bytes and 50 percent. At the largest
// accepted address, 0x1000000, the product is 1,664,614,400 and still fits 32 bits.
int MemoryUsedPercent(uint32_t address) {
  int32_t sectors = (static_cast<int32_t>(address) + 0xFFFF) / 0x10000;
  uint32_t product = (address - 512u * static_cast<uint32_t>(sectors)) * 100u;
  return static_cast<int>(product / 4161536u);
}

// The address 0x12345 becomes 0x22343, is cut to 0x20000 and gives 0x1FFFF; 0 is cut to 0 and
// gives -1.
int64_t LastLogAddress(int64_t nextWriteAddress) {
  return ((nextWriteAddress + 0xFFFE) & ~int64_t{0xFFFF}) - 1;
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand. It
// ignores the locale. Text without a number gives 0, which passes no version test below.
static double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  return v;
}

// The size tests keep substr within the text and demand something after the tag. "B-core_1.2"
// reads as 1.2 and passes 1.1, while "M-core_1.2" falls short of 2.0.
bool FirmwareAllowsHighSpeed(std::string_view release) {
  if (release.empty()) return false;
  if (release.find("B-core_") != std::string_view::npos)
    return release.size() > 7 && LeadingNumber(release.substr(7)) >= 1.1;
  if (release.find("M-core_") != std::string_view::npos)
    return release.size() > 7 && LeadingNumber(release.substr(7)) >= 2.0;
  if (release.find("Mcore_") != std::string_view::npos)
    return release.size() > 6 && LeadingNumber(release.substr(6)) >= 2.0;
  return false;
}

static uint32_t ApplyFlag(uint32_t mask, uint32_t bit, uint8_t flag) {
  if (flag == 255) return mask;
  return flag ? (mask | bit) : (mask & ~bit);
}

uint32_t ApplyMaskFlags(uint32_t mask, uint8_t height, uint8_t speed, uint8_t button) {
  mask = ApplyFlag(mask, kMaskHeight, height);
  mask = ApplyFlag(mask, kMaskSpeed, speed);
  return ApplyFlag(mask, kMaskButton, button);
}

// The mask 0xC03F has bits 14 and 15 but not 13 and becomes 0x3F; 0xE03F stays as it is.
uint32_t MaskForWrite(uint32_t mask) {
  if (!(mask & (1u << 13))) mask &= ~((1u << 14) | (1u << 15) | (1u << 16));
  return mask;
}

// Each case parses and tests the value before its first assignment, which is what leaves s
// unchanged on false.
bool ApplySettingsReply(LoggerSettings_S& s, int item, std::string_view value) {
  uint32_t hex = 0;
  int dec = 0;
  switch (item) {
    case 2:
      if (!HexToInt(value, &hex)) return false;
      s.formatMask = hex;
      s.heightFlag = (hex & kMaskHeight) ? 1 : 0;
      s.speedFlag = (hex & kMaskSpeed) ? 1 : 0;
      s.buttonFlag = (hex & kMaskButton) ? 1 : 0;
      s.maxRecordLength = MaxRecordSize(hex);
      return true;
    case 3:
      if (!DecimalToInt(value, &dec) || dec < 0) return false;
      // Items 3 to 5 are divided by ten: 150 gives 15. An interval reply of 5 would divide to 0
      // and is raised to 1.
      s.interval = dec / 10 < 1 ? 1 : dec / 10;
      return true;
    case 4:
      if (!DecimalToInt(value, &dec) || dec < 0) return false;
      s.distance = dec / 10;
      return true;
    case 5:
      if (!DecimalToInt(value, &dec) || dec < 0) return false;
      s.speed = dec / 10;
      return true;
    case 6:
      if (!DecimalToInt(value, &dec)) return false;
      s.recordMethod = dec == 1 ? 1 : 0;
      return true;
    case 7:
      if (!DecimalToInt(value, &dec)) return false;
      // Only bit 1 counts: 2 and 3 give 1, while 1 and 4 give 0.
      s.loggingOn = (dec & 2) ? 1 : 0;
      return true;
    case 8:
      // A next-write address beyond any logger's memory would mean a download of
      // gigabytes: such a reply is corrupt.
      if (!HexToInt(value, &hex) || hex > static_cast<uint32_t>(kLoggerMemoryMax)) return false;
      s.nextWriteAddress = static_cast<int>(hex);
      s.memoryUsed = MemoryUsedPercent(hex);
      return true;
    case 9:
      // The field is a signed int in which -1 means not reported, so values with the top bit set
      // are refused.
      if (!HexToInt(value, &hex) || hex > 0x7FFFFFFFu) return false;
      s.flashId = static_cast<int>(hex);
      return true;
    case 10:
      if (!HexToInt(value, &hex) || hex > 0x7FFFFFFFu) return false;
      s.recordCount = static_cast<int>(hex);
      return true;
    case 12:
      if (!DecimalToInt(value, &dec)) return false;
      s.loggerVersion.Format("MTK Logger: V%f", dec / 100.0);
      return true;
    default:
      return false;
  }
}

static std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string Printf(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return std::string(buf, n < 0 ? 0 : (n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
}

std::string BodyIdentify() {
  return Printf("%s%03d,KWL", "PKWL", 0);
}
std::string BodyProbe() {
  return "Pelumar";
}
std::string BodyQuery(int item) {
  return Printf("%s%d,%d,%d", "PMTK", 182, 2, item);
}
std::string BodyQueryFlashId() {
  return Printf("%s%d,%d,%d,%s", "PMTK", 182, 2, 9, "9F");
}
std::string BodyQueryFirmware() {
  return "PMTK605";
}
std::string BodyQueryVersion() {
  return "PMTK182,2,12";
}
std::string BodyQueryName() {
  return Printf("%s%03d,%d", "PKWL", 2, 2);
}
std::string BodyStopLogging() {
  return Printf("%s%d,%d", "PMTK", 182, 5);
}
std::string BodyStartLogging() {
  return Printf("%s%d,%d", "PMTK", 182, 4);
}
std::string BodyWriteName(std::string_view name) {
  // The name is appended outside Printf, whose buffer would cut the whole text at 127 characters.
  return Printf("%s%03d,%d,", "PKWL", 2, 1) + std::string(name);
}
std::string BodyWriteItem(int item, int value) {
  return Printf("%s%d,%d,%d,%d", "PMTK", 182, 1, item, value);
}
std::string BodyWriteMask(uint32_t mask) {
  return Printf("%s%d,%d,%d,%X", "PMTK", 182, 1, 2, mask);
}
std::string BodyErase() {
  return Printf("%s%d,%d,%d", "PMTK", 182, 6, 1);
}
std::string BodyReadMemory(uint32_t address, uint32_t size) {
  return Printf("%s%d,%d,%X,%X", "PMTK", 182, 7, address, size);
}
std::string BodyBaudRate(int baud) {
  return Printf("%s%d,%d,%d", "PMTK", 182, 14, baud);
}

void SentenceFramer_C::Reset() {
  m_state = WAITING;
  m_fields.clear();
  m_field.clear();
  m_running = m_received = 0;
}

void SentenceFramer_C::Discard() {
  m_fields.clear();
  m_field.clear();
  m_state = WAITING;
}

bool SentenceFramer_C::Push(uint8_t b) {
  const bool lineEnd = b == '\r' || b == '\n';
  switch (m_state) {
    case WAITING:
    case AFTER_SENTENCE:
    case COMPLETE:
      // Even the LF after the CR that completed a sentence empties its fields, so the caller must
      // read Fields() before pushing another byte.
      m_fields.clear();
      if (b == '$') {
        m_field.clear();
        m_running = 0;
        m_state = BODY;
      } else if (!lineEnd && m_state != WAITING) {
        Discard();
      }
      break;
    case BODY:
      if (lineEnd) {
        m_field.clear();  // a field not closed by a comma is dropped
        // No checksum is tested on this path, and a second line end is needed: the CR leads to
        // LINE_END, the LF completes the sentence.
        m_state = LINE_END;
      } else if (b == '*') {
        m_fields.push_back(m_field);
        m_state = CHECKSUM1;
      } else if (b == ',') {
        m_running ^= b;
        m_fields.push_back(m_field);
        m_field.clear();
      } else {
        m_field += static_cast<char>(b);
        m_running ^= b;
      }
      break;
    case CHECKSUM1: {
      int d = HexDigit(static_cast<char>(b));
      if (d < 0) {
        Discard();
      } else {
        m_received = static_cast<uint8_t>(d << 4);
        m_state = CHECKSUM2;
      }
      break;
    }
    case CHECKSUM2: {
      int d = HexDigit(static_cast<char>(b));
      if (d < 0) {
        Discard();
      } else {
        m_received |= static_cast<uint8_t>(d);
        if (m_received == m_running)
          m_state = LINE_END;
        else
          Discard();
      }
      break;
    }
    case LINE_END:
      if (lineEnd) {
        m_state = COMPLETE;
        return true;
      }
      Discard();
      break;
  }
  // The 4352nd byte of a field drops the whole sentence, and what follows is skipped up to the
  // next "$".
  if (m_field.size() > static_cast<size_t>(kLoggerFieldMax)) Discard();
  return false;
}
