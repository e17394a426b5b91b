#pragma once
// printf-style formatting that never depends on the process locale: numbers
// always use "." as decimal point and no grouping, whatever LC_NUMERIC a Qt
// program set from the environment.
//
// Conversions: d i u o x X f F e E g G a A c s p %, flags - + space 0 #,
// widths and precisions (also "*"), length modifiers hh h l ll L q j z t and
// I64/I32. In the wide formatter "%s" reads a const char16_t* and "%c" one
// UTF-16 unit; "%hs" and "%S" read a const char* (UTF-8). In the 8-bit
// formatter "%s" reads a const char*; "%ls" and "%S" read a const char16_t*
// (written as UTF-8). A null "%s" argument writes nothing. Widths and
// precisions of "%s" count units of the output type.
#include <cstdarg>
#include <string>

std::u16string FormatW(const char16_t* format, ...);
std::u16string VFormatW(const char16_t* format, va_list args);
std::string FormatA(const char* format, ...);
std::string VFormatA(const char* format, va_list args);

// The one number formatter for files, SQL and scripts: "%.*f" in the C
// locale ("%f" when decimals is 6).
std::string FormatDouble(double value, int decimals = 6);
std::u16string FormatDoubleW(double value, int decimals = 6);
