#pragma once

#include <QString>
#include <QtGlobal>

// Integer rules of the program's own arithmetic: text conversion and checked
// arithmetic raise Error instead of wrapping.
namespace IntegerText {

// Leading spaces, optional sign, then decimal digits or hex digits after one of
// "$", "x", "X", "0x", "0X"; nothing may follow. Decimal must fit in 32 bits
// signed; hex is at most 8 digits, leading zeros counted, read as a
// two's-complement pattern.
// Throws Error("'<text>' is not a valid integer value for Integer type").
qint32 toInt(const QString& text);

// a * b, throwing Error("Integer overflow") when it does not fit in 32 bits signed.
qint32 multiply(qint32 a, qint32 b);

// value as unsigned, throwing Error("Range check error") when it is negative.
quint32 toUnsigned(qint32 value);

} // namespace IntegerText
