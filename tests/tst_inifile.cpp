#include "components/inifile.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString absent = QStringLiteral("<default>");

QString fixture(const QString& name)
{
    return QStringLiteral(FIXTURES_DIR "/ini/") + name;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readsFileOnEveryCall();
    void writeString_data();
    void writeString();
    void failedWrite_data();
    void failedWrite();
    void writeKeepsModeAndLinks_data();
    void writeKeepsModeAndLinks();
    void folderWithoutWriteAccess_data();
    void folderWithoutWriteAccess();
};

void TestIniFile::readString_data()
{
    QTest::addColumn<QString>("file"); // fixture copied to config.ini; empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("gbk: blanks around =") << "gbk.ini"
                                          << "参数"
                                          << "时间"
                                          << "30";
    QTest::newRow("gbk: later key") << "gbk.ini"
                                    << "参数"
                                    << "用户"
                                    << "staff";
    QTest::newRow("utf-16 le") << "utf16le.ini"
                               << "参数"
                               << "服务器"
                               << "db.example";
    QTest::newRow("utf-16 be") << "utf16be.ini"
                               << "参数"
                               << "时间"
                               << "90";
    QTest::newRow("utf-8 bom: first line") << "utf8bom.ini"
                                           << "参数"
                                           << "时间"
                                           << "15";
    QTest::newRow("utf-8 bom: chinese value") << "utf8bom.ini"
                                              << "参数"
                                              << "用户"
                                              << "值班员";
    QTest::newRow("commented copy skipped") << "comments.ini"
                                            << "参数"
                                            << "服务器"
                                            << "db.example";
    QTest::newRow("case-insensitive, first key wins") << "names.ini"
                                                      << "PARAMS"
                                                      << "interval"
                                                      << "10";
    QTest::newRow("only the first section counts") << "names.ini"
                                                   << "params"
                                                   << "Other" << absent;
    QTest::newRow("other section") << "names.ini"
                                   << "second"
                                   << "INTERVAL"
                                   << "5";
    QTest::newRow("double quotes dropped") << "names.ini"
                                           << "Params"
                                           << "quoted"
                                           << "  spaced  ";
    QTest::newRow("single quotes dropped") << "names.ini"
                                           << "Params"
                                           << "single"
                                           << "x";
    QTest::newRow("mismatched quotes kept") << "names.ini"
                                            << "Params"
                                            << "mismatched"
                                            << "\"x'";
    QTest::newRow("lone quote kept") << "names.ini"
                                     << "Params"
                                     << "lonequote"
                                     << "\"";
    QTest::newRow("blanks and tabs trimmed") << "names.ini"
                                             << "Params"
                                             << "tabbed"
                                             << "inner  spaces";
    QTest::newRow("comment is no key") << "names.ini"
                                       << "Params"
                                       << "commented" << absent;
    QTest::newRow("line without =") << "names.ini"
                                    << "Params"
                                    << "no equals sign here" << absent;
    QTest::newRow("missing key") << "gbk.ini"
                                 << "参数"
                                 << "密码" << absent;
    QTest::newRow("missing section") << "gbk.ini"
                                     << "其他"
                                     << "时间" << absent;
    QTest::newRow("missing file") << ""
                                  << "参数"
                                  << "时间" << absent;
}

void TestIniFile::readString()
{
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (!file.isEmpty())
        QVERIFY(QFile::copy(fixture(file), path));

    QCOMPARE(IniFile(path).readString(section, key, absent), expected);
}

void TestIniFile::readsFileOnEveryCall()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), path));

    const IniFile ini(path);
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("时间"), absent), QStringLiteral("30"));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(fixture(QStringLiteral("utf16le.ini")), path));
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("时间"), absent), QStringLiteral("60"));
}

void TestIniFile::writeString_data()
{
    QTest::addColumn<QString>("file"); // fixture copied to config.ini; empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedFile"); // exact bytes after the write
    QTest::addColumn<QString>("readBack");

    QTest::newRow("gbk stays gbk") << "gbk.ini"
                                   << "参数"
                                   << "时间"
                                   << "45"
                                   << "gbk-set-time.ini"
                                   << "45";
    QTest::newRow("utf-16 stays utf-16") << "utf16le.ini"
                                         << "参数"
                                         << "时间"
                                         << "45"
                                         << "utf16le-set-time.ini"
                                         << "45";
    QTest::newRow("value stored as given") << "utf8bom.ini"
                                           << "参数"
                                           << "时间"
                                           << " 45 "
                                           << "utf8bom-set-spaced.ini"
                                           << "45";
    QTest::newRow("first match replaced, any case") << "names.ini"
                                                    << "PARAMS"
                                                    << "interval"
                                                    << "42"
                                                    << "names-set-interval.ini"
                                                    << "42";
    QTest::newRow("new key ends its section, comments kept") << "comments.ini"
                                                             << "参数"
                                                             << "数据库"
                                                             << "repair"
                                                             << "comments-add-key.ini"
                                                             << "repair";
    QTest::newRow("new section after unterminated line") << "noeol.ini"
                                                         << "参数"
                                                         << "时间"
                                                         << "30"
                                                         << "noeol-add-section.ini"
                                                         << "30";
    QTest::newRow("missing file created") << ""
                                          << "参数"
                                          << "时间"
                                          << "30"
                                          << "created.ini"
                                          << "30";
}

void TestIniFile::writeString()
{
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expectedFile);
    QFETCH(QString, readBack);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (!file.isEmpty())
        QVERIFY(QFile::copy(fixture(file), path));

    IniFile ini(path);
    ini.writeString(section, key, value);

    QCOMPARE(contents(path), contents(fixture(expectedFile)));
    QCOMPARE(ini.readString(section, key, absent), readBack);
    // The atomic replace leaves no temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("config.ini") });
}

void TestIniFile::failedWrite_data()
{
    // Tests run as root, so a read-only directory would not stop the write;
    // these paths fail for every user.
    QTest::addColumn<QString>("plainFile"); // created as an empty regular file
    QTest::addColumn<QString>("directory"); // created as a directory
    QTest::addColumn<QString>("target");

    QTest::newRow("directory missing") << ""
                                       << ""
                                       << "missing/config.ini";
    QTest::newRow("parent is a file") << "notadir"
                                      << ""
                                      << "notadir/config.ini";
    QTest::newRow("target is a directory") << ""
                                           << "config.ini"
                                           << "config.ini";
}

void TestIniFile::failedWrite()
{
    QFETCH(QString, plainFile);
    QFETCH(QString, directory);
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!plainFile.isEmpty()) {
        QFile file(dir.filePath(plainFile));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!directory.isEmpty())
        QVERIFY(QDir(dir.path()).mkdir(directory));
    const QString path = dir.filePath(target);

    IniFile ini(path);
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("时间"), absent), absent);
    try {
        ini.writeString(QStringLiteral("参数"), QStringLiteral("时间"), QStringLiteral("30"));
        QFAIL("the write did not fail");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("Unable to write to ") + path);
    }
}

// A save replaces the file by a new one: the new file must keep the old
// one's mode, and a symbolic link must be written through, not replaced.
void TestIniFile::writeKeepsModeAndLinks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("linked"); // config.ini is a link to a file elsewhere
    QTest::newRow("read-only for all") << 0444 << false;
    QTest::newRow("owner and group") << 0640 << false;
    QTest::newRow("owner only") << 0600 << false;
    QTest::newRow("written through a link") << 0644 << true;
}

void TestIniFile::writeKeepsModeAndLinks()
{
    QFETCH(int, mode);
    QFETCH(bool, linked);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QString file = path;
    if (linked) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        file = dir.filePath(QStringLiteral("real/settings.ini"));
        QVERIFY(QFile::link(QStringLiteral("real/settings.ini"), path));
    }
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), file));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode) == 0);

    IniFile(path).writeString(QStringLiteral("参数"), QStringLiteral("时间"), QStringLiteral("45"));

    QCOMPARE(contents(file), contents(fixture(QStringLiteral("gbk-set-time.ini"))));
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(QFileInfo(path).isSymLink(), linked);
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

// A folder the user may not write to, holding a config.ini they may (a program
// folder locked down, the file opened up for users): the save has no room for
// a temporary file and writes the file in place; a write that fails half-way
// puts the old bytes back. Runs in a child that cannot override file
// permissions (tests run as root).
void TestIniFile::folderWithoutWriteAccess_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("sizeLimit"); // the child's file size limit in bytes; 0: none
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<bool>("saved");
    QTest::newRow("written in place") << 0666 << "45" << 0 << "gbk-set-time.ini" << true;
    QTest::newRow("write fails half-way") << 0666 << QString(200, QLatin1Char('9')) << 120 << "gbk.ini" << false;
    QTest::newRow("file locked as well") << 0444 << "45" << 0 << "gbk.ini" << false;
}

void TestIniFile::folderWithoutWriteAccess()
{
    QFETCH(int, fileMode);
    QFETCH(QString, value);
    QFETCH(int, sizeLimit);
    QFETCH(QString, expectedFile);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("program")));
    const QString path = folder + QStringLiteral("/config.ini");
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), path));
    QVERIFY(QFileInfo(path).size() < sizeLimit || sizeLimit == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), fileMode) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    QStringList command;
    if (::geteuid() == 0)
        command << QStringLiteral("setpriv") << QStringLiteral("--bounding-set=-dac_override,-dac_read_search")
                << QStringLiteral("--");
    if (sizeLimit > 0)
        command << QStringLiteral("prlimit") << QStringLiteral("--fsize=%1").arg(sizeLimit) << QStringLiteral("--");
    command << QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_WRITE_PATH"), path);
    environment.insert(QStringLiteral("TAVRIX_WRITE_VALUE"), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAll()).trimmed();
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    QCOMPARE(output, saved ? QStringLiteral("saved") : QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contents(path), contents(fixture(expectedFile)));
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    QCOMPARE(int(after.st_mode & 07777), fileMode);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Started by folderWithoutWriteAccess: one write, its outcome on stdout.
static int childWrite()
{
    std::signal(SIGXFSZ, SIG_IGN); // a write past the size limit fails instead of ending the child
    try {
        IniFile(qEnvironmentVariable("TAVRIX_WRITE_PATH"))
            .writeString(QStringLiteral("参数"), QStringLiteral("时间"), qEnvironmentVariable("TAVRIX_WRITE_VALUE"));
        std::printf("saved\n");
    } catch (const Error& error) {
        std::printf("%s\n", error.message().toUtf8().constData());
    }
    return 0;
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("TAVRIX_WRITE_PATH"))
        return childWrite();
    QCoreApplication app(argc, argv);
    TestIniFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_inifile.moc"
