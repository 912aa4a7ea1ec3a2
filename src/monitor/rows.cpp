#include "monitor/rows.h"

#include "platform/gbk.h"

#include <cstring>

// A cell is stored as its length plus one, seven bits to a byte with the high
// bit set on all but the last (LEB128), then its bytes; a stored 0 is NULL.

Rows::Rows(Encoding encoding, int columns)
    : m_encoding(encoding)
    , m_columns(columns)
{
}

void Rows::beginRow()
{
    m_rowStarts.append(m_bytes.size());
}

void Rows::addCell(const char* bytes, qsizetype length)
{
    for (quint64 value = quint64(length) + 1;; value >>= 7) {
        if (value < 0x80) {
            m_bytes.append(char(value));
            break;
        }
        m_bytes.append(char(0x80 | (value & 0x7f)));
    }
    m_bytes.append(bytes, length);
}

void Rows::addNull()
{
    m_bytes.append('\0');
}

bool Rows::sameCells(const Rows& other) const
{
    return m_encoding == other.m_encoding && m_columns == other.m_columns && m_rowStarts == other.m_rowStarts
        && m_bytes == other.m_bytes;
}

void Rows::squeeze()
{
    m_bytes.squeeze();
    m_rowStarts.squeeze();
}

qsizetype Rows::byteSize() const
{
    return m_bytes.size() + m_rowStarts.size() * qsizetype(sizeof(qsizetype));
}

bool Rows::cell(qsizetype row, int column, QByteArrayView& bytes) const
{
    const char* at = m_bytes.constData() + m_rowStarts.at(row);
    for (int i = 0;; ++i) {
        quint64 stored = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = quint8(*at++);
            stored |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        if (i == column) {
            if (stored == 0)
                return false;
            bytes = QByteArrayView(at, qsizetype(stored - 1));
            return true;
        }
        if (stored > 0)
            at += stored - 1;
    }
}

bool Rows::isNull(qsizetype row, int column) const
{
    QByteArrayView bytes;
    return !cell(row, column, bytes);
}

QString Rows::text(qsizetype row, int column) const
{
    QByteArrayView bytes;
    if (!cell(row, column, bytes))
        return QString();
    QString text;
    if (m_encoding == Encoding::Gb18030) {
        text = Gbk::decode(bytes);
    } else {
        // The buffer keeps no alignment: copy rather than read char16_t in place.
        text = QString(bytes.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        std::memcpy(text.data(), bytes.data(), std::size_t(text.size()) * sizeof(char16_t));
    }
    if (text.size() > maxCellChars)
        text.truncate(maxCellChars);
    return text.isNull() ? QStringLiteral("") : text; // an empty cell is not NULL
}
