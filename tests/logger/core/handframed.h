#pragma once
// A logger sentence framed by hand ("$", the body, "*", the checksum of the
// body in hex, CR LF), independently of the code under test.
#include <cstdio>
#include <string>

namespace loggertest {

inline std::string S(const std::string& body) {
  unsigned x = 0;
  for (unsigned char c : body) x ^= c;
  char tail[8];
  snprintf(tail, sizeof tail, "*%02X\r\n", x);
  return "$" + body + tail;
}

}  // namespace loggertest
