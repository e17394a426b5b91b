#include "utDM/fileurl.h"

#include <gtest/gtest.h>

#include <string>

#include "utDM/utf.h"

// Every byte that a page or a URL parser could read as more than a name
// is percent-encoded; the path's "/" and plain letters stay.
TEST(FileUrl, HostileNamesBecomeOneEncodedAddress) {
  const struct {
    std::u16string path;
    const char* url;
  } cases[] = {
      {u"/p/plain-name_1.~v.jpg", "file:///p/plain-name_1.~v.jpg"},
      {u"/p/it's.jpg", "file:///p/it%27s.jpg"},
      {u"/p/\"q\".jpg", "file:///p/%22q%22.jpg"},
      {u"/p/back\\slash.jpg", "file:///p/back%5Cslash.jpg"},
      {u"/p/<b>&amp;.jpg", "file:///p/%3Cb%3E%26amp%3B.jpg"},
      {u"/p/new\nline\r.jpg", "file:///p/new%0Aline%0D.jpg"},
      {u"/p/sep\u2028\u2029.jpg", "file:///p/sep%E2%80%A8%E2%80%A9.jpg"},
      {u"/p/a b.jpg", "file:///p/a%20b.jpg"},
      {u"/p/100%25#1?x=2.jpg", "file:///p/100%2525%231%3Fx%3D2.jpg"},
      {u"/p/\u0444\u043e\u0442\u043e.jpg", "file:///p/%D1%84%D0%BE%D1%82%D0%BE.jpg"},
      {u"/p/\U0001F600.jpg", "file:///p/%F0%9F%98%80.jpg"},
      {u"/p/`$(x);!*().jpg", "file:///p/%60%24%28x%29%3B%21%2A%28%29.jpg"},
      {u"/folder/", "file:///folder/"},
      {u"relative/a.jpg", "file:///relative/a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(ToUtf8(FileUrl(c.path)), c.url);
  }
}
