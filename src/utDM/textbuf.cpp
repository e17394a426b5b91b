/*
 * Composes text in a growable heap buffer and writes it to a descriptor in one go. The appends all
 * end in the counted Append, which enlarges the buffer through Grow.
 */
#include "utDM/textbuf.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "utDM/strformat.h"
#include "utDM/textprim.h"
#include "utDM/unifile.h"

namespace {
constexpr int kStep = 8192;
}

int TextBuf_S::Grow(int n) {
  if (n <= 0) n = buffer ? capacity * 2 : kStep;
  if (n < length + 1) n = length + 1;
  auto* b = static_cast<char16_t*>(std::realloc(buffer, size_t(n) * sizeof(char16_t)));
  // A failed realloc leaves the old block allocated, so it is freed here.
  if (!b) {
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    length = 0;
    return 0;
  }
  if (n > capacity) std::memset(b + capacity, 0, size_t(n - capacity) * sizeof(char16_t));
  buffer = b;
  capacity = n;
  return 1;
}

bool TextBuf_S::Append(const char16_t* text) {
  if (!text) return false;
  return Append(text, int(WcsLen(text)));
}

// The text must not lie in this buffer, since Grow may move it.
bool TextBuf_S::Append(const char16_t* text, int count) {
  if (!text || count < 0) return false;
  if (length + count >= capacity - 1) {
    // Rounds up to a multiple of 8192 above the need: length 8190 plus 1 unit grows 8192 to 16384.
    if (!Grow(((length + count + 1) / kStep + 1) * kStep)) return false;
  }
  std::memcpy(buffer + length, text, size_t(count) * sizeof(char16_t));
  length += count;
  buffer[length] = 0;
  return true;
}

bool TextBuf_S::AppendFormat(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Formatted into a separate string first, so arguments may point into this buffer.
  std::u16string s = VFormatW(format, ap);
  va_end(ap);
  return Append(s.data(), int(s.size()));
}

void TextBuf_S::Clear() {
  if (!buffer) return;
  length = 0;
  std::memset(buffer, 0, size_t(capacity) * sizeof(char16_t));
}

void TextBuf_S::Free() {
  std::free(buffer);
  buffer = nullptr;
  capacity = 0;
  length = 0;
}

bool TextBuf_S::WriteToFile(int fd, int encoding) const {
  uniFile_S f;
  f.encoding = encoding;
  f.mode = UNIFILE_WRITE;
  if (!uniFileOpenWrite(fd, &f)) return false;
  int written = length > 0 ? uniFileWrite(&f, buffer, length) : 0;
  // A short or failed write (full disk) only shows when the stream is
  // flushed: the close decides.
  bool closed = uniFileClose(&f);
  return closed && written > 0;
}
