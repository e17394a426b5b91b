#pragma once
// Debug report: formats printf-style (see utDM/strformat.h, "%s" is 8-bit)
// and writes the text and a line feed to standard output, then flushes.
void DebugReport(const char* format, ...);

// The text of an assertion report.
#define DEBUG_ASSERT_FORMAT "Assertion failed in file %s, line %d.\n"
