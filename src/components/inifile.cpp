#include "components/inifile.h"

#include "components/safesave.h"
#include "core/error.h"
#include "core/nativepath.h"
#include "core/wording.h"
#include "platform/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <utility>

namespace {

// How the bytes of the file are turned into text. Legacy is the ANSI code page of
// Chinese Windows (GBK, see platform/gbk.h), used when a file without a
// byte-order mark is not valid UTF-8.
enum class Encoding { Utf8, Utf16Le, Utf16Be, Legacy };

struct Line
{
    QByteArray raw; // the line's bytes as on disk, terminator included
    QString text; // decoded, without terminator
    QString ending; // "\r\n", "\n" or "" for a last line without one
};

struct Document
{
    Encoding encoding = Encoding::Utf8;
    QByteArray bom;
    QString eol = QStringLiteral("\r\n"); // files written by us use Windows line ends
    QList<Line> lines;
};

// A decoder or an encoder (Converter) for a Unicode encoding.
template <typename Converter>
Converter converterFor(Encoding encoding)
{
    const auto flags = QStringConverter::Flag::Stateless;
    switch (encoding) {
    case Encoding::Utf16Le:
        return Converter(QStringConverter::Utf16LE, flags);
    case Encoding::Utf16Be:
        return Converter(QStringConverter::Utf16BE, flags);
    case Encoding::Utf8:
    case Encoding::Legacy:
        break;
    }
    return Converter(QStringConverter::Utf8, flags);
}

// A line's bytes, decoded on their own.
QString decode(Encoding encoding, const QByteArray& bytes)
{
    if (encoding == Encoding::Legacy)
        return Gbk::decode(bytes);
    QStringDecoder decoder = converterFor<QStringDecoder>(encoding);
    return decoder.decode(bytes);
}

QByteArray encode(Encoding encoding, const QString& text)
{
    if (encoding == Encoding::Legacy)
        return Gbk::encode(text);
    QStringEncoder encoder = converterFor<QStringEncoder>(encoding);
    return encoder.encode(text);
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

Line makeLine(Encoding encoding, const QByteArray& raw)
{
    Line line { raw, decode(encoding, raw), QString() };
    if (line.text.endsWith(u'\n')) {
        line.text.chop(1);
        line.ending = QStringLiteral("\n");
        if (line.text.endsWith(u'\r')) {
            line.text.chop(1);
            line.ending = QStringLiteral("\r\n");
        }
    }
    return line;
}

// Splits the bytes into lines without decoding across them, so that every line
// we do not touch can be written back byte for byte. A 0x0A byte never occurs
// inside a multi-byte UTF-8 or GB18030 character; UTF-16 is split by code unit.
Document parse(const QByteArray& bytes)
{
    Document doc;
    if (bytes.startsWith("\xFF\xFE")) {
        doc.encoding = Encoding::Utf16Le;
        doc.bom = bytes.left(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        doc.encoding = Encoding::Utf16Be;
        doc.bom = bytes.left(2);
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.bom = bytes.left(3);
    } else if (!isValidUtf8(bytes)) {
        doc.encoding = Encoding::Legacy;
    }

    const qsizetype unit = doc.encoding == Encoding::Utf16Le || doc.encoding == Encoding::Utf16Be ? 2 : 1;
    const qsizetype low = doc.encoding == Encoding::Utf16Be ? 1 : 0; // byte holding the character's low part
    qsizetype start = doc.bom.size();
    for (qsizetype i = start; i + unit <= bytes.size(); i += unit) {
        const bool newline = bytes[i + low] == '\n' && (unit == 1 || bytes[i + 1 - low] == '\0');
        if (newline) {
            doc.lines.append(makeLine(doc.encoding, bytes.mid(start, i + unit - start)));
            start = i + unit;
        }
    }
    if (start < bytes.size())
        doc.lines.append(makeLine(doc.encoding, bytes.mid(start)));

    for (const Line& line : std::as_const(doc.lines)) {
        if (!line.ending.isEmpty()) {
            doc.eol = line.ending;
            break;
        }
    }
    return doc;
}

// The profile services trim blanks and tabs only.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key is, or where it would go: the first section of that name, the
// first key of that name inside it, and the last non-blank line of the section.
struct Position
{
    qsizetype sectionLine = -1;
    qsizetype keyLine = -1;
    qsizetype lastLine = -1;
    QString value;
};

Position find(const Document& doc, const QString& section, const QString& key)
{
    Position pos;
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const QString text = trimBlanks(doc.lines[i].text);
        if (text.startsWith(u'[')) {
            if (pos.sectionLine >= 0)
                break;
            const qsizetype close = text.indexOf(u']');
            if (sameName(trimBlanks(text.mid(1, close < 0 ? -1 : close - 1)), section)) {
                pos.sectionLine = i;
                pos.lastLine = i;
            }
            continue;
        }
        if (pos.sectionLine < 0 || text.isEmpty())
            continue;
        pos.lastLine = i;
        const qsizetype equals = text.indexOf(u'=');
        if (text.startsWith(u';') || equals < 0 || !sameName(trimBlanks(text.left(equals)), key))
            continue;
        pos.keyLine = i;
        pos.value = trimBlanks(text.mid(equals + 1));
        break;
    }
    return pos;
}

QString unquote(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

void appendLine(Document& doc, qsizetype index, const QString& text)
{
    Line line { encode(doc.encoding, text + doc.eol), text, doc.eol };
    doc.lines.insert(index, line);
}

void terminate(Document& doc, qsizetype index)
{
    Line& line = doc.lines[index];
    if (line.ending.isEmpty()) {
        line.raw += encode(doc.encoding, doc.eol);
        line.ending = doc.eol;
    }
}

} // namespace

IniFile::IniFile(const QString& fileName)
    : m_fileName(fileName)
{
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const Position pos = find(parse(file.readAll()), section, key);
    return pos.keyLine >= 0 ? unquote(pos.value) : defaultValue;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break would end the line early and start one of its own: another
    // key, or another section.
    const auto hasLineBreak = [](const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw Error(Wording::settingWithLineBreak(nativePath(m_fileName)));

    const Error failed(QStringLiteral("Unable to write to ") + nativePath(m_fileName));

    // The file must be ours to write, whatever its folder allows: never replace
    // a file we could not write (or read) in place.
    Document doc;
    QFile in(m_fileName);
    if (in.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        doc = parse(in.readAll());
    else if (QFileInfo::exists(m_fileName))
        throw failed;
    in.close(); // Windows replaces no file that is open

    const QString text = key + u'=' + value;
    const Position pos = find(doc, section, key);
    if (pos.keyLine >= 0) {
        Line& line = doc.lines[pos.keyLine];
        line.text = text;
        line.raw = encode(doc.encoding, text + line.ending);
    } else if (pos.sectionLine >= 0) {
        terminate(doc, pos.lastLine);
        appendLine(doc, pos.lastLine + 1, text);
    } else {
        if (!doc.lines.isEmpty())
            terminate(doc, doc.lines.size() - 1);
        appendLine(doc, doc.lines.size(), u'[' + section + u']');
        appendLine(doc, doc.lines.size(), text);
    }

    QByteArray bytes = doc.bom;
    for (const Line& line : std::as_const(doc.lines))
        bytes += line.raw;

    if (!SafeSave::save(m_fileName, bytes, encode(doc.encoding, QStringLiteral("\n"))))
        throw failed;
}
