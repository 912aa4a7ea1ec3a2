#include "components/integertext.h"
#include "core/error.h"

#include <QTest>

class TestIntegerText : public QObject
{
    Q_OBJECT

private slots:
    void toInt_data();
    void toInt();
    void checkedArithmetic_data();
    void checkedArithmetic();
};

void TestIntegerText::toInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value"); // when valid

    const auto accept
        = [](const char* name, const QString& text, int value) { QTest::newRow(name) << text << true << value; };
    const auto reject = [](const char* name, const QString& text) { QTest::newRow(name) << text << false << 0; };

    accept("decimal", "30", 30);
    accept("zero", "0", 0);
    accept("leading zeros", "00000000012", 12);
    accept("plus", "+5", 5);
    accept("minus", "-7", -7);
    accept("leading spaces and sign", "  +5", 5);
    accept("highest", "2147483647", 2147483647);
    accept("lowest", "-2147483648", -2147483647 - 1);
    reject("one above highest", "2147483648");
    reject("one below lowest", "-2147483649");
    reject("far too long", "99999999999999999999");

    accept("dollar", "$1E", 30);
    accept("x", "x1e", 30);
    accept("X", "X1E", 30);
    accept("0x", "0x1E", 30);
    accept("0X, mixed case", "0XaB", 171);
    accept("signed hex", "-$1E", -30);
    accept("spaces before hex", " +0x1e", 30);
    accept("8 F digits", "$FFFFFFFF", -1);
    accept("sign bit pattern", "$80000000", -2147483647 - 1);
    accept("minus sign bit pattern wraps", "-$80000000", -2147483647 - 1);
    accept("minus all ones", "-$FFFFFFFF", 1);
    accept("8 digits with leading zeros", "$0000001E", 30);
    reject("9 digits", "$100000000");
    reject("leading zeros count", "$000000001");
    reject("10 digits, value fits", "$000000001E");
    reject("0x, 9 digits, value fits", "0x00000001E");
    reject("dollar alone", "$");
    reject("0x alone", "0x");
    reject("x alone", "x");
    reject("prefix twice", "$0x1E");
    reject("not hex", "$1G");
    reject("1E without prefix", "1E");

    reject("empty", "");
    reject("spaces only", "   ");
    reject("sign only", "-");
    reject("two signs", "+-5");
    reject("space after sign", "- 5");
    reject("trailing space", "5 ");
    reject("leading tab", "\t5");
    reject("unit suffix", "30s");
    reject("decimal point", "30.0");
    reject("full-width digits", QStringLiteral("３０"));
    reject("chinese", QStringLiteral("三十"));
}

void TestIntegerText::toInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    try {
        const qint32 result = IntegerText::toInt(text);
        QVERIFY2(valid, qPrintable(QStringLiteral("accepted as %1").arg(result)));
        QCOMPARE(result, value);
    } catch (const Error& error) {
        QVERIFY2(!valid, qPrintable(error.message()));
        QCOMPARE(error.message(), "'" + text + "' is not a valid integer value for Integer type");
    }
}

void TestIntegerText::checkedArithmetic_data()
{
    // a * b, then the product as unsigned, as the poll period is derived.
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("error"); // empty: no error
    QTest::addColumn<uint>("result");

    QTest::newRow("30 s") << 30 << 1000 << "" << 30000u;
    QTest::newRow("zero") << 0 << 1000 << "" << 0u;
    QTest::newRow("largest seconds") << 2147483 << 1000 << "" << 2147483000u;
    QTest::newRow("overflow") << 2147484 << 1000 << "Integer overflow" << 0u;
    QTest::newRow("negative overflow") << -2147484 << 1000 << "Integer overflow" << 0u;
    QTest::newRow("lowest times one") << -2147483647 - 1 << 1 << "Range check error" << 0u;
    QTest::newRow("negative") << -1 << 1000 << "Range check error" << 0u;
    QTest::newRow("minus one") << -1 << 1 << "Range check error" << 0u;
}

void TestIntegerText::checkedArithmetic()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QString, error);
    QFETCH(uint, result);

    try {
        QCOMPARE(IntegerText::toUnsigned(IntegerText::multiply(a, b)), result);
        QVERIFY2(error.isEmpty(), "no error raised");
    } catch (const Error& e) {
        QCOMPARE(e.message(), error);
    }
}

QTEST_GUILESS_MAIN(TestIntegerText)
#include "tst_integertext.moc"
