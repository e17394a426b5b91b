/*
 * Formats printf-style text into 8-bit or UTF-16 strings with one shared template. VFormatImpl
 * walks the format, resolves flags, width, precision and length itself, and reads each argument
 * with the matching type. Numbers and pointers go through Snprintf with a rebuilt narrow
 * specification, and their ASCII result is widened unit by unit; characters and texts are padded
 * here directly. The public functions only manage argument lists, and the work runs under a
 * per-thread "C" locale that is put back on return.
 */
#include "utDM/strformat.h"

#include <locale.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "utDM/utf.h"

namespace {

// The "C" locale for this thread while formatting, so LC_NUMERIC set by the
// environment never turns a decimal point into a comma.
locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process, since threads may have it
  // installed at any time.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

struct CLocaleScope {
  locale_t old;
  // uselocale changes the calling thread only and returns the locale it replaces, which the
  // destructor puts back on every way out of the scope.
  CLocaleScope() : old(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(old); }
};

std::string Snprintf(const char* spec, ...) {
  char buf[128];
  va_list ap, ap2;
  va_start(ap, spec);
  // vsnprintf uses up the list it is given, so the second pass for long output needs its own copy.
  va_copy(ap2, ap);
  int n = vsnprintf(buf, sizeof buf, spec, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(ap2);
    return out;
  }
  // n excludes the NUL: 127 characters still fit the 128-byte buffer, while 128 take the second
  // pass.
  if (size_t(n) < sizeof buf) {
    out.assign(buf, size_t(n));
  } else {
    // Room for the NUL that vsnprintf writes; the resize after the call cuts it off again.
    out.resize(size_t(n) + 1);
    vsnprintf(out.data(), out.size(), spec, ap2);
    out.resize(size_t(n));
  }
  va_end(ap2);
  return out;
}

enum class Len { None, hh, h, l, ll, L, j, z, t };

template <class Ch>
void AppendAscii(std::basic_string<Ch>& out, const std::string& s) {
  for (unsigned char c : s) out.push_back(Ch(c));
}

// Pads a run of units to the width: left-justified with '-', else right.
template <class Ch>
void AppendPadded(std::basic_string<Ch>& out, const Ch* s, size_t n, int width, bool left) {
  // Comparing before subtracting keeps the unsigned difference from wrapping. Width 6 with 4 units
  // pads 2; width 3 with 4 units pads none and cuts nothing.
  size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
  if (!left) out.append(pad, Ch(' '));
  out.append(s, n);
  if (left) out.append(pad, Ch(' '));
}

template <class Ch>
size_t BoundedLen(const Ch* s, int prec) {
  size_t n = 0;
  while (s[n] && (prec < 0 || n < size_t(prec))) ++n;
  return n;
}

// Appends the formatted text to out and consumes ap as it goes. Each conversion must take exactly
// the argument the caller passed, because one wrong size shifts all that follow. A null format
// appends nothing.
template <class Ch>
void VFormatImpl(std::basic_string<Ch>& out, const Ch* fmt, va_list ap) {
  if (!fmt) return;
  CLocaleScope cloc;
  constexpr bool kWide = sizeof(Ch) == 2;
  while (*fmt) {
    if (*fmt != Ch('%')) {
      out.push_back(*fmt++);
      continue;
    }
    // Remembers the '%' so that an incomplete or unknown conversion can be copied out as it was
    // written.
    const Ch* start = fmt++;
    if (*fmt == Ch('%')) {
      out.push_back(Ch('%'));
      ++fmt;
      continue;
    }
    std::string flags;
    while (*fmt == Ch('-') || *fmt == Ch('+') || *fmt == Ch(' ') || *fmt == Ch('0') ||
           *fmt == Ch('#'))
      flags.push_back(char(*fmt++));
    bool left = flags.find('-') != std::string::npos;
    int width = -1;
    if (*fmt == Ch('*')) {
      width = va_arg(ap, int);
      // As in printf, a negative "*" width means left-justified: -8 becomes the flag '-' and width
      // 8.
      if (width < 0) {
        left = true;
        flags.push_back('-');
        width = -width;
      }
      ++fmt;
    } else if (*fmt >= Ch('0') && *fmt <= Ch('9')) {
      width = 0;
      while (*fmt >= Ch('0') && *fmt <= Ch('9')) width = width * 10 + int(*fmt++ - Ch('0'));
    }
    int prec = -1;
    if (*fmt == Ch('.')) {
      ++fmt;
      if (*fmt == Ch('*')) {
        prec = va_arg(ap, int);
        // A negative "*" precision counts as none given, whereas a bare "." below means precision
        // 0.
        if (prec < 0) prec = -1;
        ++fmt;
      } else {
        prec = 0;
        while (*fmt >= Ch('0') && *fmt <= Ch('9')) prec = prec * 10 + int(*fmt++ - Ch('0'));
      }
    }
    Len len = Len::None;
    bool shortStr = false;  // "h" before s/c: the other width of text
    bool longStr = false;   // "l" before s/c
    switch (char(*fmt)) {
      case 'h':
        ++fmt;
        if (*fmt == Ch('h')) {
          ++fmt;
          len = Len::hh;
        } else {
          len = Len::h;
          shortStr = true;
        }
        break;
      case 'l':
        ++fmt;
        if (*fmt == Ch('l')) {
          ++fmt;
          len = Len::ll;
        } else {
          len = Len::l;
          longStr = true;
        }
        break;
      case 'q':
        ++fmt;
        len = Len::ll;
        break;
      case 'L':
        ++fmt;
        len = Len::L;
        break;
      case 'j':
        ++fmt;
        len = Len::j;
        break;
      case 'z':
        ++fmt;
        len = Len::z;
        break;
      case 't':
        ++fmt;
        len = Len::t;
        break;
      case 'I':
        // "I64" reads 64 bits, "I32" leaves the default int, and a lone "I" is handled like "z".
        if (fmt[1] == Ch('6') && fmt[2] == Ch('4')) {
          fmt += 3;
          len = Len::ll;
        } else if (fmt[1] == Ch('3') && fmt[2] == Ch('2')) {
          fmt += 3;
        } else {
          ++fmt;
          len = Len::z;
        }
        break;
      default:
        break;
    }
    // Any "*" is already replaced by its value, so Snprintf receives a single argument. "%-*.2f"
    // with width 8 becomes "%-8.2" here and "%-8.2f" once the conversion letter is added.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (prec >= 0) spec += "." + std::to_string(prec);
    const char conv = char(*fmt);
    // The format ended inside a conversion: the text from its '%' on is kept, and no value is read
    // for it.
    if (!*fmt) {
      out.append(start, size_t(fmt - start));
      break;
    }
    ++fmt;
    switch (conv) {
      case 'd':
      case 'i': {
        // Every signed size is widened to long long, so a single "lld" prints them all. Types
        // smaller than int arrive promoted to int and are narrowed again first: "%hd" with 70000
        // prints 4464.
        long long v;
        switch (len) {
          case Len::hh:
            v = static_cast<signed char>(va_arg(ap, int));
            break;
          case Len::h:
            v = static_cast<short>(va_arg(ap, int));
            break;
          case Len::l:
            v = va_arg(ap, long);
            break;
          case Len::ll:
            v = va_arg(ap, long long);
            break;
          case Len::j:
            v = va_arg(ap, intmax_t);
            break;
          case Len::z:
            v = static_cast<long long>(va_arg(ap, size_t));
            break;
          case Len::t:
            v = va_arg(ap, ptrdiff_t);
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        AppendAscii(out, Snprintf((spec + "lld").c_str(), v));
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        // Unsigned twin of the case above. The default reads 32 bits before widening, so "%x" with
        // -1 gives ffffffff and not sixteen digits.
        unsigned long long v;
        switch (len) {
          case Len::hh:
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case Len::h:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case Len::l:
            v = va_arg(ap, unsigned long);
            break;
          case Len::ll:
            v = va_arg(ap, unsigned long long);
            break;
          case Len::j:
            v = va_arg(ap, uintmax_t);
            break;
          case Len::z:
            v = va_arg(ap, size_t);
            break;
          case Len::t:
            v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        AppendAscii(out, Snprintf((spec + "ll" + conv).c_str(), v));
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // A float argument arrives as a double, so only "L" needs another type. Other length
        // modifiers are ignored here.
        if (len == Len::L)
          AppendAscii(out, Snprintf((spec + "L" + conv).c_str(), va_arg(ap, long double)));
        else
          AppendAscii(out, Snprintf((spec + conv).c_str(), va_arg(ap, double)));
        break;
      case 'p':
        AppendAscii(out, Snprintf((spec + "p").c_str(), va_arg(ap, void*)));
        break;
      case 'c': {
        // Narrow characters and UTF-16 units both arrive promoted to int. The unit is appended by
        // count, so a zero becomes a real unit of the output instead of ending it.
        Ch c = Ch(kWide ? char16_t(va_arg(ap, int)) : char(va_arg(ap, int)));
        AppendPadded(out, &c, 1, width, left);
        break;
      }
      case 's':
      case 'S': {
        // The text of the other width: "%hs"/"%S" in wide, "%ls"/"%S" in 8-bit.
        bool other = conv == 'S' || (kWide ? shortStr : longStr);
        if (!other) {
          const Ch* s = va_arg(ap, const Ch*);
          // Null is treated as an empty text, so a width still produces its padding.
          if (!s) s = kWide ? reinterpret_cast<const Ch*>(u"") : reinterpret_cast<const Ch*>("");
          AppendPadded(out, s, BoundedLen(s, prec), width, left);
        } else if constexpr (kWide) {
          const char* s = va_arg(ap, const char*);
          std::u16string w = FromUtf8(s ? s : "");
          // The precision is applied after the conversion, so it counts UTF-16 units and not the
          // bytes of the argument.
          size_t n = prec >= 0 && size_t(prec) < w.size() ? size_t(prec) : w.size();
          AppendPadded(out, reinterpret_cast<const Ch*>(w.data()), n, width, left);
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          std::string a = ToUtf8(s);
          size_t n = prec >= 0 && size_t(prec) < a.size() ? size_t(prec) : a.size();
          AppendPadded(out, reinterpret_cast<const Ch*>(a.data()), n, width, left);
        }
        break;
      }
      case 'n':
        (void)va_arg(ap, void*);  // never written to
        break;
      default:
        // Unknown conversion: keep the text as written.
        out.append(start, size_t(fmt - start));
        break;
    }
  }
}

}  // namespace

std::u16string VFormatW(const char16_t* format, va_list args) {
  std::u16string out;
  va_list ap;
  // Working on a copy leaves the caller's list where it was, so the caller can use it again and
  // still has to end it.
  va_copy(ap, args);
  VFormatImpl(out, format, ap);
  va_end(ap);
  return out;
}

std::u16string FormatW(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string out = VFormatW(format, ap);
  va_end(ap);
  return out;
}

std::string VFormatA(const char* format, va_list args) {
  std::string out;
  va_list ap;
  va_copy(ap, args);
  VFormatImpl(out, format, ap);
  va_end(ap);
  return out;
}

std::string FormatA(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = VFormatA(format, ap);
  va_end(ap);
  return out;
}

std::string FormatDouble(double value, int decimals) {
  // Any negative count selects printf's default of 6 decimals. FormatDouble(2.5, 2) gives "2.50",
  // and 2.5 with -1 gives "2.500000".
  if (decimals < 0) decimals = 6;
  CLocaleScope cloc;
  return Snprintf("%.*f", decimals, value);
}

std::u16string FormatDoubleW(double value, int decimals) {
  std::string a = FormatDouble(value, decimals);
  // The digits, sign, point and names such as "inf" are ASCII, so copying byte by byte is a
  // correct widening.
  return std::u16string(a.begin(), a.end());
}
