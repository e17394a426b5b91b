#include "utDM/unifile.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "utDM/debugreport.h"

namespace {
// Files are read by name here; one to write comes as a descriptor.
FILE* OpenRead(const char16_t* path) {
  if (!path || !*path) return nullptr;
  return std::fopen(ToUtf8(path).c_str(), "rb");
}

bool PutBytes(uniFile_S* f, const std::string& bytes) {
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f->stream) != bytes.size()) f->failed = true;
  return !f->failed;
}
}  // namespace

bool uniFileOpenRead(const char16_t* path, uniFile_S* file) {
  file->open = 0;
  FILE* fp = OpenRead(path);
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

bool uniFileOpenWrite(int fd, uniFile_S* file) {
  file->open = 0;
  if (fd < 0) return false;
  FILE* fp = file->encoding < 1 || file->encoding > 3 ? nullptr : ::fdopen(fd, "wb");
  if (!fp) {
    ::close(fd);
    return false;
  }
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
  // Bytes are gathered here and written whenever kChunk of them are ready;
  // one unit adds at most 4 bytes past that.
  constexpr size_t kChunk = 65536;
  char out[kChunk + 8];
  size_t n = 0;
  char16_t last = file->lastUnit;
  char16_t high = file->pendingHigh;
  const char16_t* s = units;
  const char16_t* const end = units + count;
  auto flush = [&]() {
    file->lastUnit = last;
    file->pendingHigh = high;
    if (n == 0) return true;
    if (std::fwrite(out, 1, n, file->stream) != n) file->failed = true;
    n = 0;
    return !file->failed;
  };

  if (file->encoding == 3) {
    while (s < end) {
      const char16_t u = *s++;
      // A line feed gets its carriage return unless the text already has it.
      if (u == u'\n' && last != u'\r') {
        out[n++] = '\r';
        out[n++] = 0;
      }
      out[n++] = char(u & 0xFF);
      out[n++] = char(u >> 8);
      last = u;
      if (n >= kChunk && !flush()) return -1;
    }
  } else {
    while (s < end) {
      const char16_t u = *s;
      if (unsigned(u) - 1u < 0x7Fu) {
        // A run of ASCII (NUL excluded) is copied byte for byte, as far as
        // the chunk has room.
        const char16_t* stop = s + std::min(size_t(end - s), kChunk - n);
        char* d = out + n;
        const char16_t* p = s;
        // Eight units at a time while all eight are ASCII, then one by one.
        while (stop - p >= 8) {
          bool ascii = true;
          for (int k = 0; k < 8; ++k) ascii &= unsigned(p[k]) - 1u < 0x7Fu;
          if (!ascii) break;
          for (int k = 0; k < 8; ++k) d[k] = char(p[k]);
          d += 8;
          p += 8;
        }
        while (p < stop && unsigned(*p) - 1u < 0x7Fu) *d++ = char(*p++);
        n = size_t(d - out);
        s = p;
        last = p[-1];
        high = 0;  // a pending lone high surrogate is dropped
      } else {
        ++s;
        if (u >= 0xD800 && u <= 0xDBFF) {
          high = u;  // a pending lone high surrogate is dropped
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          if (high) {
            const char32_t cp = ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00) + 0x10000;
            out[n++] = char(0xF0 | (cp >> 18));
            out[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = char(0x80 | (cp & 0x3F));
          }
          high = 0;
        } else {
          high = 0;
          if (u >= 0x800) {
            out[n++] = char(0xE0 | (u >> 12));
            out[n++] = char(0x80 | ((u >> 6) & 0x3F));
            out[n++] = char(0x80 | (u & 0x3F));
          } else if (u >= 0x80) {
            out[n++] = char(0xC0 | (u >> 6));
            out[n++] = char(0x80 | (u & 0x3F));
          }  // a NUL unit writes nothing
        }
        last = u;
      }
      if (n >= kChunk && !flush()) return -1;
    }
  }
  if (!flush()) return -1;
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
