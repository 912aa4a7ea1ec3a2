#include "components/integertext.h"

#include "core/error.h"

#include <limits>
#include <optional>

namespace IntegerText {

namespace {

std::optional<int> hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return std::nullopt;
}

// Digits of the given base from pos to the end of text, or nothing when there
// are none, there are more than maxDigits (leading zeros count), a character is
// not a digit, or the value passes limit.
std::optional<quint64> digits(const QString& text, qsizetype pos, int base, quint64 limit, qsizetype maxDigits)
{
    if (pos >= text.size() || text.size() - pos > maxDigits)
        return std::nullopt;
    quint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const std::optional<int> digit = hexDigit(text[pos]);
        if (!digit || *digit >= base)
            return std::nullopt;
        value = value * base + *digit;
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

std::optional<qint32> parse(const QString& text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }

    const QStringView rest = QStringView(text).mid(pos);
    qsizetype prefix = 0;
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        prefix = 1;
    else if (rest.startsWith(u"0x") || rest.startsWith(u"0X"))
        prefix = 2;

    if (prefix > 0) {
        // Up to 8 digits, taken as a 32-bit pattern; a minus negates it with
        // wrap-around, so "-$80000000" stays the lowest value.
        const std::optional<quint64> value = digits(text, pos + prefix, 16, 0xFFFFFFFFu, 8);
        if (!value)
            return std::nullopt;
        const quint32 pattern = quint32(*value);
        return qint32(negative ? 0u - pattern : pattern);
    }

    const quint64 limit = negative ? 2147483648u : 2147483647u;
    // Decimal is bounded by its value alone: any number of leading zeros.
    const std::optional<quint64> value = digits(text, pos, 10, limit, text.size());
    if (!value)
        return std::nullopt;
    return negative ? qint32(-qint64(*value)) : qint32(*value);
}

} // namespace

qint32 toInt(const QString& text)
{
    if (const std::optional<qint32> value = parse(text))
        return *value;
    throw Error(u'\'' + text + QStringLiteral("' is not a valid integer value for Integer type"));
}

qint32 multiply(qint32 a, qint32 b)
{
    const qint64 product = qint64(a) * b;
    if (product < std::numeric_limits<qint32>::min() || product > std::numeric_limits<qint32>::max())
        throw Error(QStringLiteral("Integer overflow"));
    return qint32(product);
}

quint32 toUnsigned(qint32 value)
{
    if (value < 0)
        throw Error(QStringLiteral("Range check error"));
    return quint32(value);
}

} // namespace IntegerText
