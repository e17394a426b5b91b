#include "utDM/wstr.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "utDM/textprim.h"

WStr_C WStr_C::FromW(const char16_t* text) {
  WStr_C s;
  s.Assign(text);
  return s;
}

WStr_C WStr_C::FromA(const char* text) {
  return FromW(WidenToStatic(text));
}

WStr_C WStr_C::FromCopy(const WStr_C& other) {
  return WStr_C(other);
}

WStr_C WStr_C::FromLeft(const WStr_C& other, int n) {
  WStr_C s;
  if (n <= 0 || n > other.length) n = other.length;
  s.SetUnits(other.buffer, size_t(n));
  return s;
}

void WStr_C::AssignStr(const WStr_C& other) {
  AssignFrom(other);
}

void WStr_C::AppendStr(const WStr_C& other) {
  if (!other.length) return;
  if (&other == this) {
    WStr_C copy(other);
    Append(copy.buffer);
    return;
  }
  Append(other.buffer);
}

void WStr_C::TrimLeft() {
  TrimLeftWhile([](char16_t c) { return c == u' '; });
}

void WStr_C::BackslashToSlash() {
  for (int i = 0; i < length; ++i)
    if (buffer[i] == u'\\') buffer[i] = u'/';
}

void WStr_C::EscapeHtml() {
  if (!length) return;
  std::u16string out;
  bool changed = false;
  for (int i = 0; i < length; ++i) {
    char16_t c = buffer[i];
    switch (c) {
      case u'\n':
        out += u"<br />";
        changed = true;
        break;
      case u'\r':
        changed = true;
        break;
      case u'<':
        out += u"&lt;";
        changed = true;
        break;
      case u'>':
        out += u"&gt;";
        changed = true;
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  if (!changed) return;
  SetUnits(out.data(), out.size());
}

void WStr_C::StripTags() {
  if (!length || !WcsChr(buffer, u'>')) return;
  std::u16string out;
  bool inTag = false;
  for (int i = 0; i < length; ++i) {
    char16_t c = buffer[i];
    if (inTag) {
      if (c == u'>') {
        inTag = false;
        out += u"\r\n";
      }
    } else if (c == u'<') {
      inTag = true;
    } else if (c == u'>') {
      // A ">" outside a tag ends nothing; it still marks a line end.
      out += u"\r\n";
    } else {
      out.push_back(c);
    }
  }
  SetUnits(out.data(), out.size());
}

void WStr_C::EscapeJs() {
  if (!length) return;
  int n = length;
  while (n > 0 && buffer[n - 1] == u'\n') --n;
  while (n > 0 && buffer[n - 1] == u'\r') --n;
  std::u16string out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    char16_t c = buffer[i];
    switch (c) {
      case u'\t':
        out += u"\\t";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  if (out.size() == size_t(length)) return;
  SetUnits(out.data(), out.size());
}

int WStr_C::Split(const char16_t* separators, char16_t*** out) const {
  if (out) *out = nullptr;
  if (!length || !separators || !*separators || !out) return 0;
  constexpr size_t kMaxParts = 4095;
  std::vector<std::pair<int, int>> parts;
  int i = 0;
  while (i < length && parts.size() < kMaxParts) {
    while (i < length && WcsChr(separators, buffer[i]) && buffer[i]) ++i;
    if (i >= length) break;
    int s = i;
    while (i < length && !WcsChr(separators, buffer[i])) ++i;
    parts.emplace_back(s, i);
  }
  auto** arr = static_cast<char16_t**>(std::malloc((parts.size() + 1) * sizeof(char16_t*)));
  for (size_t k = 0; k < parts.size(); ++k)
    arr[k] = NewBuf(buffer + parts[k].first, size_t(parts[k].second - parts[k].first));
  arr[parts.size()] = nullptr;
  *out = arr;
  return int(parts.size());
}

void FreeStrArray(char16_t*** array) {
  if (!array || !*array) return;
  for (char16_t** p = *array; *p; ++p) std::free(*p);
  std::free(*array);
  *array = nullptr;
}
