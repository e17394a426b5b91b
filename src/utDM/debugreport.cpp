/*
 * Formats the whole line in memory, so text and line feed go to stdout in one write.
 */
#include "utDM/debugreport.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "utDM/strformat.h"

void DebugReport(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = VFormatA(format, ap);
  va_end(ap);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
