#pragma once
// Numbers as the user types and reads them. Every number box reads through
// ReadTypedWhole / ReadTypedDecimal, so one rule holds everywhere; every
// number shown in a window takes the interface language's decimal sign
// here. Files, SQL and scripts keep the C locale's point and never come
// through this file.
#include <QtCore/QString>

// What made a typed number unreadable.
enum class TypedNumberFault { kNone, kEmpty, kNotANumber, kNegative, kTooLarge };

// A whole number typed into a box: blanks around it are allowed, then an
// optional "+" ("-" only when negativeAllowed), then decimal digits and
// nothing else. A value beyond maxValue (or below -maxValue) is refused.
// *value is written only when the answer is kNone.
TypedNumberFault ReadTypedWhole(const QString& text, bool negativeAllowed, int maxValue,
                                int* value);

// A number with an optional fraction, typed with a point or a comma as its
// decimal sign whatever the language (but only one sign, no thousands
// grouping, no exponent), under the same rule for blanks and signs.
TypedNumberFault ReadTypedDecimal(const QString& text, bool negativeAllowed, double* value);

// The field a refusal names: its label without the closing colon.
QString TypedFieldName(const QString& label);

// The message for a refused whole number of 0 or more, naming the field.
QString TypedNumberRefusal(TypedNumberFault fault, const QString& fieldName, int maxValue);

// The decimal sign of the interface language.
QChar ShownDecimalSign();
// A number rounded to decimals places, as the user reads it: the interface
// language's decimal sign, no grouping ("11,2" in German).
QString ShownNumber(double value, int decimals);
// A text written with the C locale's point ("48.25°", "11.2") as the user
// reads it: every point between two digits becomes the decimal sign.
QString ShownDecimals(QString text);
// One coordinate as windows show it: with latLongUnit 0 degrees, minutes,
// seconds and hemisphere in one pattern (a rounding of the seconds carries
// into the minutes and degrees), else signed degrees with the decimal sign;
// both with a degree sign. Empty for a value out of range.
QString ShownCoordText(double degrees, int axis, int latLongUnit);
