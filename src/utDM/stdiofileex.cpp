/*
 * Reads text files line by line and writes text through one stdio stream, as UTF-16 little-endian
 * or as UTF-8. Open serves reading and sets the flag by which ReadString picks its decoder; Attach
 * serves writing and stores the flags by which WriteString picks its encoding. Both close the
 * previous stream first, so one object can be reused. Writes are buffered, so a full disk may show
 * only in the result of Close.
 */
#include "utDM/stdiofileex.h"

#include <unistd.h>

#include <cerrno>

#include "utDM/textprim.h"
#include "utDM/utf.h"

namespace {
void StripLineEnd(std::u16string& line) {
  size_t n = line.size();
  if (n >= 2 && line[n - 2] == u'\r' && line[n - 1] == u'\n')
    line.resize(n - 2);
  else if (n >= 1 && (line[n - 1] == u'\r' || line[n - 1] == u'\n'))
    line.resize(n - 1);
}
}  // namespace

CStdioFileEx::~CStdioFileEx() {
  Close();
}

bool CStdioFileEx::Open(const char16_t* path, unsigned flags, int* osError) {
  Close();
  m_bIsUnicodeText = 0;
  if (!path || !*path) {
    if (osError) *osError = ENOENT;
    return false;
  }
  const std::string p = ToUtf8(path);
  // Files are made by the program's one creation path, which hands the
  // descriptor over (Attach); a name is opened here for reading only.
  if (flags & (modeWrite | modeReadWrite | modeCreate)) {
    if (osError) *osError = EINVAL;
    return false;
  }
  if (flags & typeText) {
    if (FILE* probe = std::fopen(p.c_str(), "rb")) {
      unsigned char mark[2];
      // A file of fewer than two bytes counts as 8-bit. The probe is a stream of its own, so the
      // real one still starts at position 0, which ReadString relies on.
      if (std::fread(mark, 1, 2, probe) == 2 && mark[0] == 0xFF && mark[1] == 0xFE)
        m_bIsUnicodeText = 1;
      std::fclose(probe);
    }
  }
  // Text and binary modes are the same stream here; no line-end translation.
  m_nFlags = flags;
  m_file = std::fopen(p.c_str(), "rb");
  if (!m_file) {
    if (osError) *osError = errno;
    return false;
  }
  return true;
}

bool CStdioFileEx::Attach(int fd, unsigned flags, int* osError) {
  Close();
  m_bIsUnicodeText = 0;
  m_nFlags = flags;
  m_file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!m_file) {
    // errno is read before close(), which may change it.
    if (osError) *osError = fd < 0 ? EBADF : errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  return true;
}

bool CStdioFileEx::WriteString(const char16_t* text) {
  if (!m_file) return false;
  if (!text) text = u"";
  std::string bytes;
  if (m_nFlags & modeWriteUnicode) {
    // The mark depends on the position, so only text written at the very start gets it.
    if (std::ftell(m_file) == 0) bytes.append("\xFF\xFE");
    for (const char16_t* p = text; *p; ++p) {
      // Low byte first on any host: U+20AC is written as AC 20.
      bytes.push_back(char(*p & 0xFF));
      bytes.push_back(char(*p >> 8));
    }
  } else {
    // The system code page is UTF-8, which shows every character.
    bytes = ToUtf8(text);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

bool CStdioFileEx::ReadString(std::u16string& line) {
  line.clear();
  if (!m_file) return false;
  if (m_bIsUnicodeText) {
    if (std::ftell(m_file) == 0) {
      std::fgetc(m_file);
      std::fgetc(m_file);
    }
    // Tells an empty line, which returns true with no text, from the end of the file.
    bool any = false;
    for (;;) {
      int lo = std::fgetc(m_file);
      if (lo == EOF) break;
      int hi = std::fgetc(m_file);
      if (hi == EOF) break;
      any = true;
      char16_t u = char16_t(lo | (hi << 8));
      line.push_back(u);
      if (u == u'\n') break;
    }
    if (!any) return false;
  } else {
    std::string bytes;
    // A longer line comes in pieces: 5000 bytes give 4095, then the rest on the next call.
    while (bytes.size() < 4095) {
      int c = std::fgetc(m_file);
      if (c == EOF) break;
      bytes.push_back(char(c));
      if (c == '\n') break;
    }
    if (bytes.empty()) return false;
    line = FromUtf8(bytes);
  }
  StripLineEnd(line);
  return true;
}

bool CStdioFileEx::Close() {
  if (!m_file) return true;
  bool ok = std::fclose(m_file) == 0;
  // The stream is gone even when fclose fails, so a second Close must not touch it.
  m_file = nullptr;
  return ok;
}
