// GBK text through the C library's iconv: every byte sequence must decode, and
// every text encode, exactly as Qt's ICU codec for GB18030 does it (what the
// program used before; still here to compare with), invalid and cut input
// included. Each sweep fails on the first input that differs and shows it.

#include "platform/gbk.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>
#include <functional>

namespace {

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

QString units(QStringView text)
{
    QStringList list;
    for (const QChar unit : text)
        list.append(QString::number(unit.unicode(), 16).rightJustified(4, u'0'));
    return u'[' + list.join(u' ') + u']';
}

// Compares the two decoders on each input given, keeping the first difference.
class Decoding
{
public:
    void check(QByteArrayView bytes)
    {
        ++m_count;
        if (!m_difference.isEmpty())
            return;
        const QString ours = Gbk::decode(bytes);
        const QString reference = m_reference.decode(bytes);
        if (ours != reference)
            m_difference = QStringLiteral("bytes %1 decode to %2, Qt's codec gives %3")
                               .arg(hex(bytes), units(ours), units(reference));
    }
    QString difference() const { return m_difference; }
    qsizetype count() const { return m_count; }

private:
    QStringDecoder m_reference { "GB18030", QStringConverter::Flag::Stateless };
    QString m_difference;
    qsizetype m_count = 0;
};

class Encoding
{
public:
    void check(QStringView text)
    {
        ++m_count;
        if (!m_difference.isEmpty())
            return;
        const QByteArray ours = Gbk::encode(text);
        const QByteArray reference = m_reference.encode(text);
        if (ours != reference)
            m_difference = QStringLiteral("text %1 encodes to %2, Qt's codec gives %3")
                               .arg(units(text), hex(ours), hex(reference));
    }
    QString difference() const { return m_difference; }
    qsizetype count() const { return m_count; }

private:
    QStringEncoder m_reference { "GB18030", QStringConverter::Flag::Stateless };
    QString m_difference;
    qsizetype m_count = 0;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(char(value));
    return result;
}

QString text(std::initializer_list<char32_t> characters)
{
    QString result;
    for (const char32_t character : characters) {
        if (QChar::requiresSurrogates(character)) {
            result.append(QChar(QChar::highSurrogate(character)));
            result.append(QChar(QChar::lowSurrogate(character)));
        } else {
            result.append(QChar(char16_t(character)));
        }
    }
    return result;
}

// Valid codes of every kind: ASCII, two-byte GBK, the codes where the C
// library's mapping differs, four-byte forms of BMP and supplementary
// characters, the last of each range.
const QList<QByteArray> samples = {
    bytes({ 0x41 }),
    bytes({ 0xD6, 0xD0 }),
    bytes({ 0x81, 0x40 }),
    bytes({ 0xA6, 0xD9 }),
    bytes({ 0xFE, 0x51 }),
    bytes({ 0xFE, 0xFE }),
    bytes({ 0x81, 0x30, 0x81, 0x30 }),
    bytes({ 0x82, 0x35, 0x90, 0x37 }),
    bytes({ 0x84, 0x31, 0x82, 0x36 }),
    bytes({ 0x84, 0x31, 0xA4, 0x39 }),
    bytes({ 0x90, 0x30, 0x81, 0x30 }),
    bytes({ 0x95, 0x32, 0x90, 0x31 }),
    bytes({ 0xE3, 0x32, 0x9A, 0x35 }),
};

} // namespace

class TestGbk : public QObject
{
    Q_OBJECT

private slots:
    void convertsHere()
    {
        QVERIFY(Gbk::isExact());
        QCOMPARE(Gbk::decode(bytes({ 0xB1, 0xA8, 0xD0, 0xDE, 0x41 })), QStringLiteral("报修A"));
        QCOMPARE(Gbk::encode(u"报修A"), bytes({ 0xB1, 0xA8, 0xD0, 0xDE, 0x41 }));
    }

    // Every single byte and every pair: leads 0x81 to 0xFE with each trail,
    // valid or not, alone and between ASCII letters.
    void decodesOneAndTwoBytes()
    {
        Decoding decoding;
        for (int first = 0; first < 256; ++first) {
            decoding.check(bytes({ first }));
            for (int second = 0; second < 256; ++second) {
                decoding.check(bytes({ first, second }));
                decoding.check(bytes({ 'x', first, second, 'y' }));
            }
        }
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QCOMPARE(decoding.count(), 256 + 2 * 256 * 256);
    }

    // All two-byte codes in one text, so that they are converted in one go.
    void decodesAllTwoByteCodesAtOnce()
    {
        QByteArray all;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail != 0x7F)
                    all += bytes({ lead, trail });
            }
        }
        Decoding decoding;
        decoding.check(all);
        decoding.check("a" + all + "\x81");
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference().left(2000)));
        QCOMPARE(Gbk::decode(all).size(), 126 * 190);
    }

    // Four-byte codes: every one with first byte 0x81 to 0x84 (the BMP's) and
    // 0x90 to 0xE3 (the supplementary planes'), a sample of the others, which
    // map to nothing.
    void decodesFourByteCodes()
    {
        Decoding decoding;
        qsizetype expected = 0;
        for (int first = 0x81; first <= 0xFE; ++first) {
            const bool mapped = first <= 0x84 || (first >= 0x90 && first <= 0xE3);
            const int step = mapped ? 1 : 7;
            for (int second = 0x30; second <= 0x39; ++second) {
                for (int third = 0x81; third <= 0xFE; third += step) {
                    for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
                        decoding.check(bytes({ first, second, third, fourth }));
                        ++expected;
                    }
                }
            }
        }
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QCOMPARE(decoding.count(), expected);
    }

    // A wrong third or fourth byte, every value of it, with text after.
    void decodesInvalidFourByteCodes()
    {
        Decoding decoding;
        const QList<QByteArray> prefixes = { bytes({ 0x81, 0x30 }), bytes({ 0x84, 0x31 }), bytes({ 0x85, 0x30 }),
            bytes({ 0x90, 0x30 }), bytes({ 0xE3, 0x32 }), bytes({ 0xFE, 0x39 }) };
        for (const QByteArray& prefix : prefixes) {
            for (int byte = 0; byte < 256; ++byte) {
                decoding.check(prefix + char(byte));
                decoding.check(prefix + char(byte) + "0A");
                decoding.check(prefix + char(byte) + "\x81\x40");
                decoding.check(prefix + "\x81" + char(byte));
                decoding.check(prefix + "\xA4" + char(byte) + "A");
                decoding.check(prefix + "\xFE" + char(byte) + "\xD6\xD0");
            }
        }
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QCOMPARE(decoding.count(), 6 * 256 * 6);
    }

    // A code cut anywhere, at the end of the text and in its middle.
    void decodesCutCodes()
    {
        Decoding decoding;
        decoding.check(QByteArrayView(""));
        for (const QByteArray& sample : samples) {
            for (qsizetype length = 1; length <= sample.size(); ++length) {
                const QByteArray cut = sample.left(length);
                decoding.check(cut);
                decoding.check("ab" + cut);
                decoding.check("\xD6\xD0" + cut);
                for (const QByteArray& next : samples)
                    decoding.check(cut + next);
            }
        }
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QVERIFY(decoding.count() > 500);
    }

    void decodesEmbeddedNuls()
    {
        Decoding decoding;
        for (const QByteArray& sample : samples) {
            decoding.check(QByteArray(1, '\0') + sample);
            decoding.check(sample + QByteArray(1, '\0') + sample);
            for (qsizetype at = 1; at < sample.size(); ++at)
                decoding.check(sample.left(at) + QByteArray(1, '\0') + sample.mid(at));
        }
        decoding.check(QByteArray(3, '\0'));
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QCOMPARE(Gbk::decode(QByteArray("\xD6\xD0\0\xD6\xD0", 5)), QStringLiteral("中") + QChar(0) + u'中');
    }

    // Random mixtures of the bytes where reading changes course.
    void decodesMixtures()
    {
        const QByteArray alphabet = bytes({ 0x00, 0x0A, 0x30, 0x35, 0x39, 0x3A, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81,
            0x82, 0x84, 0x90, 0x95, 0xA4, 0xA6, 0xD9, 0xE3, 0xE4, 0xFE, 0xFF });
        QRandomGenerator random(35);
        Decoding decoding;
        for (int i = 0; i < 200000; ++i) {
            QByteArray mixture(random.bounded(1, 17), Qt::Uninitialized);
            for (char& byte : mixture)
                byte = alphabet[random.bounded(int(alphabet.size()))];
            decoding.check(mixture);
        }
        QVERIFY2(decoding.difference().isEmpty(), qPrintable(decoding.difference()));
        QCOMPARE(decoding.count(), 200000);
    }

    // Every BMP code point, surrogates alone included, by itself and between
    // other characters; all of them in one text.
    void encodesBmp()
    {
        Encoding encoding;
        QString all;
        for (char32_t code = 0; code <= 0xFFFF; ++code) {
            const QChar unit { char16_t(code) };
            encoding.check(QStringView(&unit, 1));
            encoding.check(QString(u'a') + unit + u'中');
            if (!unit.isSurrogate())
                all.append(unit);
        }
        encoding.check(all);
        QVERIFY2(encoding.difference().isEmpty(), qPrintable(encoding.difference().left(2000)));
        QCOMPARE(encoding.count(), 2 * 0x10000 + 1);
    }

    // Every supplementary character, and those whose forms differ among text.
    void encodesSupplementary()
    {
        Encoding encoding;
        for (char32_t code = 0x10000; code <= 0x10FFFF; ++code)
            encoding.check(text({ code }));
        for (const char32_t code : { 0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE, 0x10FFFF })
            encoding.check(text({ 'a', code, 0x4E2D, code }));
        QVERIFY2(encoding.difference().isEmpty(), qPrintable(encoding.difference()));
        QCOMPARE(encoding.count(), 0x100000 + 7);
    }

    // Unpaired surrogates anywhere among other characters.
    void encodesSurrogateMixtures()
    {
        const QList<char16_t> alphabet = { 0xD800, 0xDBFF, 0xDC00, 0xDFFF, u'a', u'中', 0xE78D, 0xFE10 };
        Encoding encoding;
        QString mixture;
        const std::function<void(int)> grow = [&](int left) {
            encoding.check(mixture);
            if (left == 0)
                return;
            for (const char16_t unit : alphabet) {
                mixture.append(QChar(unit));
                grow(left - 1);
                mixture.chop(1);
            }
        };
        grow(5);
        QVERIFY2(encoding.difference().isEmpty(), qPrintable(encoding.difference()));
        QCOMPARE(encoding.count(), 1 + 8 + 64 + 512 + 4096 + 32768);
    }
};

QTEST_GUILESS_MAIN(TestGbk)
#include "tst_gbk.moc"
