#include "settings/numbertext.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <cmath>
#include <limits>

#include "settings/coordtext.h"
#include "settings/langlocale.h"
#include "settings/langstring.h"
#include "utDM/strformat.h"

namespace {

constexpr uint32_t kStrNotANumber = 41530;  // "Please type a whole number of 0 or more for "%s"."
constexpr uint32_t kStrTooLarge = 40967;    // "The number for "%s" is too large: at most %s."

bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// The text between the blanks, its sign taken off; kNone or the fault.
TypedNumberFault SplitSign(const QString& text, bool negativeAllowed, QString* body,
                           bool* negative) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return TypedNumberFault::kEmpty;
  *negative = t[0] == u'-' || t[0] == QChar(0x2212);  // a typographic minus too
  const bool signed_ = *negative || t[0] == u'+';
  if (*negative && !negativeAllowed) return TypedNumberFault::kNegative;
  *body = signed_ ? t.mid(1) : t;
  if (body->isEmpty()) return TypedNumberFault::kNotANumber;
  return TypedNumberFault::kNone;
}

// "%s" of format replaced by args in turn.
QString Filled(QString format, const QStringList& args) {
  qsizetype at = 0;
  for (const QString& a : args) {
    at = format.indexOf(QStringLiteral("%s"), at);
    if (at < 0) break;
    format.replace(at, 2, a);
    at += a.size();
  }
  return format;
}

}  // namespace

TypedNumberFault ReadTypedWhole(const QString& text, bool negativeAllowed, int maxValue,
                                int* value) {
  QString body;
  bool negative = false;
  if (TypedNumberFault f = SplitSign(text, negativeAllowed, &body, &negative);
      f != TypedNumberFault::kNone)
    return f;
  long long n = 0;
  bool tooLarge = false;
  for (QChar c : body) {
    if (!IsDigit(c)) return TypedNumberFault::kNotANumber;
    if (!tooLarge) n = n * 10 + (c.unicode() - u'0');
    if (n > maxValue) tooLarge = true;
  }
  if (tooLarge) return TypedNumberFault::kTooLarge;
  *value = static_cast<int>(negative ? -n : n);
  return TypedNumberFault::kNone;
}

TypedNumberFault ReadTypedDecimal(const QString& text, bool negativeAllowed, double* value) {
  QString body;
  bool negative = false;
  if (TypedNumberFault f = SplitSign(text, negativeAllowed, &body, &negative);
      f != TypedNumberFault::kNone)
    return f;
  // Digits, at most one decimal sign, and a digit on at least one side of
  // it: "1,5", ".5", "5." are read; "1.234,5" and "1,234,567" are not, so
  // a grouped number is refused rather than misread.
  QString c;
  int signs = 0, digits = 0;
  for (QChar ch : body) {
    if (IsDigit(ch)) {
      ++digits;
      c += ch;
    } else if (ch == u'.' || ch == u',') {
      if (++signs > 1) return TypedNumberFault::kNotANumber;
      c += u'.';
    } else {
      return TypedNumberFault::kNotANumber;
    }
  }
  if (digits == 0) return TypedNumberFault::kNotANumber;
  bool ok = false;
  // QString::toDouble reads the C locale, whatever the user's.
  const double v = c.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return TypedNumberFault::kTooLarge;
  *value = negative ? -v : v;
  return TypedNumberFault::kNone;
}

QString TypedFieldName(const QString& label) {
  // Without its access key: "(&T)" after the text, or "&" inside it.
  static const QRegularExpression bracketKey(QStringLiteral("\\s*\\(&[^&]\\)"));
  QString name = label;
  name.remove(bracketKey);
  name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  name.remove(u'&');
  name.replace(u'\x01', u'&');
  name = name.trimmed();
  while (name.endsWith(u':') || name.endsWith(u'\uFF1A')) name.chop(1);
  return name.trimmed();
}

QString TypedNumberRefusal(TypedNumberFault fault, const QString& fieldName, int maxValue) {
  if (fault == TypedNumberFault::kTooLarge)
    return Filled(Lang(kStrTooLarge), {fieldName, QString::number(maxValue)});
  return Filled(Lang(kStrNotANumber), {fieldName});
}

QChar ShownDecimalSign() {
  const QString point = InterfaceLocale().decimalPoint();
  return point.size() == 1 ? point[0] : QChar(u'.');
}

QString ShownNumber(double value, int decimals) {
  return ShownDecimals(QString::fromStdString(FormatA("%.*f", decimals, value)));
}

QString ShownCoordText(double degrees, int axis, int latLongUnit) {
  const char* pattern = latLongUnit != 0 ? "%c\xC2\xB0" : "%D\xC2\xB0%M'%S\"%H";
  CoordText_C c = CoordText_C::FromDegrees(degrees, axis, pattern);
  return ShownDecimals(QString::fromUtf8(c.text.c_str() ? c.text.c_str() : ""));
}

QString ShownDecimals(QString text) {
  const QChar sign = ShownDecimalSign();
  if (sign == u'.') return text;
  for (qsizetype i = 1; i + 1 < text.size(); ++i)
    if (text[i] == u'.' && IsDigit(text[i - 1]) && IsDigit(text[i + 1])) text[i] = sign;
  return text;
}
