/*
 * Turns a path into a URL by walking its UTF-8 bytes, so é, bytes C3 A9, becomes %C3%A9.
 */
#include "utDM/fileurl.h"

#include "utDM/utf.h"

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::u16string FileUrl(std::u16string_view path) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string url = u"file://";
  if (path.empty() || path.front() != u'/') url += u'/';
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80.
  for (unsigned char c : ToUtf8(path)) {
    if (KeptAsIs(c)) {
      url.push_back(char16_t(c));
    } else {
      url.push_back(u'%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}
