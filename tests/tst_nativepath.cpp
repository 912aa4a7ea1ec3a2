#include "core/nativepath.h"

#include <QDir>
#include <QTest>

// Paths in messages ("Unable to write to …", the missing-server report) as each
// system shows them. The Windows text is checked here through the same function
// with Windows' separator.
class TestNativePath : public QObject
{
    Q_OBJECT

private slots:
    void nativePath_data();
    void nativePath();
};

void TestNativePath::nativePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, const char* path, QChar separator, const char* shown) {
        QTest::newRow(name) << QString::fromUtf8(path) << separator << QString::fromUtf8(shown);
    };

    row("windows: drive", "C:/Program Files/tavrix/config.ini", u'\\', "C:\\Program Files\\tavrix\\config.ini");
    row("windows: chinese folder", "D:/报修/config.ini", u'\\', "D:\\报修\\config.ini");
    row("windows: already native", "C:\\tavrix\\config.ini", u'\\', "C:\\tavrix\\config.ini");
    row("windows: mixed", "C:\\tavrix/config.ini", u'\\', "C:\\tavrix\\config.ini");
    row("windows: network share", "//desk/share/config.ini", u'\\', "\\\\desk\\share\\config.ini");
    row("unix: unchanged", "/opt/tavrix/config.ini", u'/', "/opt/tavrix/config.ini");
    row("unix: backslash is part of a name", "/tmp/a\\b/config.ini", u'/', "/tmp/a\\b/config.ini");
}

void TestNativePath::nativePath()
{
    QFETCH(QString, path);
    QFETCH(QChar, separator);
    QFETCH(QString, shown);

    QCOMPARE(::nativePath(path, separator), shown);
    // Without a separator: this system's, as Qt shows paths here.
    if (separator == QDir::separator())
        QCOMPARE(::nativePath(path), QDir::toNativeSeparators(path));
}

QTEST_APPLESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
