#include "utDM/unifile.h"

#include <string>

#include "utDM/debugreport.h"

namespace {
FILE* OpenPath(const char16_t* path, const char* mode) {
  if (!path || !*path) return nullptr;
  return std::fopen(ToUtf8(path).c_str(), mode);
}

bool PutBytes(uniFile_S* f, const std::string& bytes) {
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f->stream) != bytes.size()) f->failed = true;
  return !f->failed;
}

void PutCodePoint(std::string& out, const char16_t* units, int n) {
  char tmp[4];
  char* d = tmp;
  const char16_t* s = units;
  if (Utf16ToUtf8(&s, units + n, &d, tmp + 4) == UTF_CONV_OK) out.append(tmp, size_t(d - tmp));
}
}  // namespace

bool uniFileOpenRead(const char16_t* path, uniFile_S* file) {
  file->open = 0;
  FILE* fp = OpenPath(path, "rb");
  if (!fp) return false;
  const int wanted = file->encoding;
  int found = 0;
  int b0 = std::fgetc(fp);
  int b1 = b0 == EOF ? EOF : std::fgetc(fp);
  if (b0 == 0xFF && b1 == 0xFE) {
    found = 3;
  } else if (b0 == 0xEF && b1 == 0xBB) {
    if (std::fgetc(fp) != 0xBF) std::rewind(fp);
    found = 2;
  } else {
    std::rewind(fp);
    if (wanted != 0 && wanted != 2) {
      std::fclose(fp);
      return false;
    }
    file->encoding = 2;
    file->stream = fp;
    file->mode = UNIFILE_READ;
    file->open = 1;
    return true;
  }
  if (wanted != 0 && wanted != found) {
    std::fclose(fp);
    return false;
  }
  file->encoding = found;
  file->stream = fp;
  file->mode = UNIFILE_READ;
  file->open = 1;
  return true;
}

bool uniFileOpenWrite(const char16_t* path, uniFile_S* file) {
  file->open = 0;
  if (file->encoding < 1 || file->encoding > 3) return false;
  FILE* fp = OpenPath(path, "wb");
  if (!fp) return false;
  file->stream = fp;
  file->mode = UNIFILE_WRITE;
  file->open = 1;
  file->lastUnit = 0;
  file->pendingHigh = 0;
  file->failed = false;
  if (file->encoding == 2) PutBytes(file, "\xEF\xBB\xBF");
  if (file->encoding == 3) PutBytes(file, "\xFF\xFE");
  return true;
}

int uniFileWrite(uniFile_S* file, const char16_t* units, int count) {
  if (!file->open || file->mode != UNIFILE_WRITE || !file->stream) return -1;
  if (count <= 0 || !units) return 0;
  std::string out;
  out.reserve(size_t(count) * (file->encoding == 3 ? 2 : 1) + 16);
  for (int i = 0; i < count; ++i) {
    const char16_t u = units[i];
    if (file->encoding == 3) {
      // A line feed gets its carriage return unless the text already has it.
      if (u == u'\n' && file->lastUnit != u'\r') out.append("\x0D\x00", 2);
      out.push_back(char(u & 0xFF));
      out.push_back(char(u >> 8));
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      file->pendingHigh = u;  // a pending lone high surrogate is dropped
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      if (file->pendingHigh) {
        const char16_t pair[2] = {file->pendingHigh, u};
        PutCodePoint(out, pair, 2);
      }
      file->pendingHigh = 0;
    } else {
      file->pendingHigh = 0;
      if (u) PutCodePoint(out, &u, 1);
    }
    file->lastUnit = u;
    if (out.size() >= 65536) {
      if (!PutBytes(file, out)) return -1;
      out.clear();
    }
  }
  if (!PutBytes(file, out)) return -1;
  return count;
}

int uniFileRead(uniFile_S* file, char16_t* buffer) {
  if (!file->open || !file->stream) {
    buffer[0] = 0;
    return 0;
  }
  if (file->encoding != 3) {
    DebugReport(DEBUG_ASSERT_FORMAT, "..\\..\\utDM\\uniFile", 188);
    buffer[0] = 0;
    return 0;
  }
  int n = 0;
  while (n < 4095) {
    int lo = std::fgetc(file->stream);
    if (lo == EOF) break;
    int hi = std::fgetc(file->stream);
    if (hi == EOF) break;  // a lone last byte is no unit
    char16_t u = char16_t(lo | (hi << 8));
    if (!u) break;
    buffer[n++] = u;
  }
  buffer[n] = 0;
  return n;
}

bool uniFileClose(uniFile_S* file) {
  bool ok = !file->failed;
  if (file->open && file->stream) {
    if (std::fclose(file->stream) != 0) ok = false;
  }
  file->stream = nullptr;
  file->open = 0;
  return ok;
}
