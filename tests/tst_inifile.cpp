#include "components/inifile.h"
#include "core/error.h"
#include "fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString absent = QStringLiteral("<default>");

using FixtureFiles::contents;

QString fixture(const QString& name)
{
    return FixtureFiles::path(QStringLiteral("ini"), name);
}

int fileMode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

int fileOwner(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_uid) : -1;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Runs this test once more to save value under key in path, as a user who is
// not root: without the capabilities that override file permissions or give
// files away (tests run as root). tracer and limit: commands run around it.
// Returns what it printed: "saved", the error's message, or nothing when it was killed.
QString saveInChild(const QString& path, const QString& key, const QString& value, const QStringList& tracer = {},
    const QStringList& limit = {})
{
    QStringList command = tracer;
    if (::geteuid() == 0)
        command << QStringLiteral("setpriv")
                << QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-chown,-fowner")
                << QStringLiteral("--");
    command << limit << QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIX_WRITE_PATH"), path);
    environment.insert(QStringLiteral("TAVRIX_WRITE_KEY"), key);
    environment.insert(QStringLiteral("TAVRIX_WRITE_VALUE"), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(30000))
        return QStringLiteral("<still running>");
    return QString::fromUtf8(child.readAll()).trimmed();
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readsFileOnEveryCall();
    void gbkAsQtCodecHasIt();
    void writeString_data();
    void writeString();
    void failedWrite_data();
    void failedWrite();
    void writeKeepsModeAndLinks_data();
    void writeKeepsModeAndLinks();
    void createdFileMode_data();
    void createdFileMode();
    void leftoverTemporaryRemoved();
    void lineBreakRefused_data();
    void lineBreakRefused();
    void writeAsUser_data();
    void writeAsUser();
    void killedSave_data();
    void killedSave();
};

void TestIniFile::readString_data()
{
    QTest::addColumn<QString>("file"); // fixture copied to config.ini; empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* file, const char* section, const char* key,
                         const QString& expected) { QTest::newRow(name) << file << section << key << expected; };

    row("gbk: blanks around =", "gbk.ini", "参数", "时间", "30");
    row("gbk: later key", "gbk.ini", "参数", "用户", "staff");
    row("utf-16 le", "utf16le.ini", "参数", "服务器", "db.example");
    row("utf-16 be", "utf16be.ini", "参数", "时间", "90");
    row("utf-8 bom: first line", "utf8bom.ini", "参数", "时间", "15");
    row("utf-8 bom: chinese value", "utf8bom.ini", "参数", "用户", "值班员");
    row("commented copy skipped", "comments.ini", "参数", "服务器", "db.example");
    row("case-insensitive, first key wins", "names.ini", "PARAMS", "interval", "10");
    row("only the first section counts", "names.ini", "params", "Other", absent);
    row("other section", "names.ini", "second", "INTERVAL", "5");
    row("double quotes dropped", "names.ini", "Params", "quoted", "  spaced  ");
    row("single quotes dropped", "names.ini", "Params", "single", "x");
    row("mismatched quotes kept", "names.ini", "Params", "mismatched", "\"x'");
    row("lone quote kept", "names.ini", "Params", "lonequote", "\"");
    row("blanks and tabs trimmed", "names.ini", "Params", "tabbed", "inner  spaces");
    row("comment is no key", "names.ini", "Params", "commented", absent);
    row("line without =", "names.ini", "Params", "no equals sign here", absent);
    row("missing key", "gbk.ini", "参数", "密码", absent);
    row("missing section", "gbk.ini", "其他", "时间", absent);
    row("missing file", "", "参数", "时间", absent);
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

// GBK as Qt's own GB18030 codec reads and writes it: codes the C library maps
// otherwise, invalid bytes, a character cut by the end of the file; the lines
// a write does not touch keep their bytes.
void TestIniFile::gbkAsQtCodecHasIt()
{
    QStringEncoder toGbk("GB18030");
    QStringDecoder fromGbk("GB18030", QStringConverter::Flag::Stateless);
    const QByteArray unit("\xA6\xD9\xFE\x51\x95\x32\x90\x31\xD6\xD0");
    const QByteArray note("A\x81\x7F"
                          "B\xFF\x81"
                          "0C\x81\x30\x81"
                          "D");
    const QByteArray cut("Z\x81\x30");
    const QByteArray head = toGbk.encode(u"[参数]\r\n单位=");
    const QByteArray tail = "\r\n" + toGbk.encode(u"备注=") + note + "\r\n" + toGbk.encode(u"尾=") + cut;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(head + unit + tail), head.size() + unit.size() + tail.size());
    file.close();

    IniFile ini(path);
    const QString unitText = ini.readString(QStringLiteral("参数"), QStringLiteral("单位"), absent);
    QCOMPARE(unitText, QString(fromGbk.decode(unit)));
    QCOMPARE(unitText, QStringLiteral("\uE78D\uE816\U00020087中"));
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("备注"), absent), QString(fromGbk.decode(note)));
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("尾"), absent), QStringLiteral("Z"));

    const QString value = QStringLiteral("\uE78D\uFE10\U00020087\u9FB4中");
    ini.writeString(QStringLiteral("参数"), QStringLiteral("单位"), value);
    const QByteArray written = toGbk.encode(value);
    QCOMPARE(written, QByteArray("\xA6\xD9\x84\x31\x82\x36\x95\x32\x90\x31\x82\x35\x90\x37\xD6\xD0"));
    QCOMPARE(contents(path), head + written + tail);
    QCOMPARE(ini.readString(QStringLiteral("参数"), QStringLiteral("单位"), absent), value);
}

void TestIniFile::writeString_data()
{
    QTest::addColumn<QString>("file"); // fixture copied to config.ini; empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedFile"); // exact bytes after the write
    QTest::addColumn<QString>("readBack");
    const auto row = [](const char* name, const char* file, const char* section, const char* key, const char* value,
                         const char* expectedFile, const char* readBack) {
        QTest::newRow(name) << file << section << key << value << expectedFile << readBack;
    };

    row("gbk stays gbk", "gbk.ini", "参数", "时间", "45", "gbk-set-time.ini", "45");
    row("utf-16 stays utf-16", "utf16le.ini", "参数", "时间", "45", "utf16le-set-time.ini", "45");
    row("value stored as given", "utf8bom.ini", "参数", "时间", " 45 ", "utf8bom-set-spaced.ini", "45");
    row("first match replaced, any case", "names.ini", "PARAMS", "interval", "42", "names-set-interval.ini", "42");
    row("new key ends section", "comments.ini", "参数", "数据库", "repair", "comments-add-key.ini", "repair");
    row("new section after unterminated line", "noeol.ini", "参数", "时间", "30", "noeol-add-section.ini", "30");
    row("missing file created", "", "参数", "时间", "30", "created.ini", "30");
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

    const auto row = [](const char* name, const char* plainFile, const char* directory, const char* target) {
        QTest::newRow(name) << plainFile << directory << target;
    };

    row("directory missing", "", "", "missing/config.ini");
    row("parent is a file", "notadir", "", "notadir/config.ini");
    row("target is a directory", "", "config.ini", "config.ini");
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

// A save must keep what the file carries: its mode; a symbolic link stays a link
// to the file it names; a hard-linked file keeps all its names (a new file would
// take only one of them).
void TestIniFile::writeKeepsModeAndLinks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("link"); // what config.ini is to real/settings.ini: "", "symbolic" or "hard"
    QTest::newRow("read-only for all") << 0444 << "";
    QTest::newRow("owner and group") << 0640 << "";
    QTest::newRow("owner only") << 0600 << "";
    QTest::newRow("written through a symbolic link") << 0644 << "symbolic";
    QTest::newRow("hard links kept") << 0644 << "hard";
}

void TestIniFile::writeKeepsModeAndLinks()
{
    QFETCH(int, mode);
    QFETCH(QString, link);
    if (!(mode & 0200) && ::geteuid() != 0)
        QSKIP("only root writes a file that is read-only for its owner");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QString other = dir.filePath(QStringLiteral("real/settings.ini"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString file = link == QStringLiteral("symbolic") ? other : path;
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), file));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode) == 0);
    if (link == QStringLiteral("symbolic"))
        QVERIFY(QFile::link(QStringLiteral("real/settings.ini"), path));
    if (link == QStringLiteral("hard"))
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);

    IniFile(path).writeString(QStringLiteral("参数"), QStringLiteral("时间"), QStringLiteral("45"));

    const QByteArray expected = contents(fixture(QStringLiteral("gbk-set-time.ini")));
    QCOMPARE(contents(file), expected);
    if (!link.isEmpty())
        QCOMPARE(contents(other), expected);
    QCOMPARE(fileMode(file), mode);
    QCOMPARE(QFileInfo(path).isSymLink(), link == QStringLiteral("symbolic"));
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QCOMPARE(int(after.st_nlink), link == QStringLiteral("hard") ? 2 : 1);
    QCOMPARE(filesIn(QFileInfo(file).path()).size(), 1); // no temporary left
}

// A config.ini the save creates is anyone's new file: 0666 less the umask, so
// that in a shared folder the first user to save does not lock out the rest.
void TestIniFile::createdFileMode_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 002") << 002;
    QTest::newRow("umask 027") << 027;
    QTest::newRow("umask 077") << 077;
    QTest::newRow("umask 000") << 0;
}

void TestIniFile::createdFileMode()
{
    QFETCH(int, umask);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const mode_t before = ::umask(mode_t(umask));
    IniFile(path).writeString(QStringLiteral("参数"), QStringLiteral("时间"), QStringLiteral("30"));
    ::umask(before);

    QCOMPARE(contents(path), contents(fixture(QStringLiteral("created.ini"))));
    QCOMPARE(QString::number(fileMode(path), 8), QString::number(0666 & ~umask, 8));
}

// What a save killed before its rename left beside the file goes with the next
// save; files of other names stay.
void TestIniFile::leftoverTemporaryRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), path));
    const QStringList kept { QStringLiteral("config.ini.1.tmp"), QStringLiteral("config.ini.bak"),
        QStringLiteral("other.ini.a1B2c3.tmp") };
    for (const QString& name : kept + QStringList { QStringLiteral("config.ini.a1B2c3.tmp") }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    IniFile(path).writeString(QStringLiteral("参数"), QStringLiteral("时间"), QStringLiteral("45"));

    QCOMPARE(contents(path), contents(fixture(QStringLiteral("gbk-set-time.ini"))));
    QCOMPARE(filesIn(dir.path()), QStringList { QStringLiteral("config.ini") } + kept);
}

// A line break in a name or value would end its line early and start another
// (a new key, a new section): refused, the file left as it was.
void TestIniFile::lineBreakRefused_data()
{
    QTest::addColumn<QString>("file"); // fixture copied to config.ini; empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const auto row = [](const char* name, const char* file, const char* section, const char* key, const char* value) {
        QTest::newRow(name) << file << section << key << value;
    };

    row("value: LF and a section", "gbk.ini", "参数", "时间", "45\n[其他]\nx=1");
    row("value: CR and another key", "gbk.ini", "参数", "时间", "30\r服务器=host");
    row("value: CRLF at the end", "gbk.ini", "参数", "时间", "30\r\n");
    row("value: UTF-16 file", "utf16le.ini", "参数", "时间", "30\n服务器=host");
    row("key", "gbk.ini", "参数", "时\n间", "30");
    row("section", "gbk.ini", "参数]\n[其他", "时间", "30");
    row("no file: none made", "", "参数", "时间", "30\n");
}

void TestIniFile::lineBreakRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (!file.isEmpty())
        QVERIFY(QFile::copy(fixture(file), path));
    const QByteArray before = contents(path);

    try {
        IniFile(path).writeString(section, key, value);
        QFAIL("the line break was written");
    } catch (const Error& error) {
        QCOMPARE(error.message(), QStringLiteral("设置中不能有换行符;%1 没有被写入").arg(path));
    }
    QCOMPARE(contents(path), before);
    QCOMPARE(filesIn(dir.path()), file.isEmpty() ? QStringList() : QStringList { QStringLiteral("config.ini") });
}

// Saves as a user who is not root: the child drops the capabilities that
// override file permissions and give files away (tests run as root). owner: the
// file's; a file of another user (12345) may be written only where its mode
// lets anyone write. Where the folder allows no new file, or the file's owner
// cannot be given to a new one, the file is written in place; a write that
// fails half-way puts the old bytes back.
void TestIniFile::writeAsUser_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("mode"); // the file's
    QTest::addColumn<int>("owner"); // -1: the test's own user
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("sizeLimit"); // the child's file size limit in bytes; 0: none
    QTest::addColumn<bool>("saved");
    const auto row
        = [](const char* name, int folderMode, int mode, int owner, const QString& value, int sizeLimit, bool saved) {
              QTest::newRow(name) << folderMode << mode << owner << value << sizeLimit << saved;
          };
    const QString value = QStringLiteral("45");
    const QString tooLong(200, QLatin1Char('9'));

    row("folder locked: written in place", 0555, 0666, -1, value, 0, true);
    row("folder locked: write fails half-way", 0555, 0666, -1, tooLong, 120, false);
    row("folder locked: file locked as well", 0555, 0444, -1, value, 0, false);
    row("read-only file in a writable folder", 0755, 0444, -1, value, 0, false);
    row("another user's file in a writable folder", 0777, 0644, 12345, value, 0, false);
    row("another user's open file, folder locked", 0555, 0666, 12345, value, 0, true);
    row("another user's open file, writable folder", 0777, 0666, 12345, value, 0, true);
}

void TestIniFile::writeAsUser()
{
    QFETCH(int, folderMode);
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(QString, value);
    QFETCH(int, sizeLimit);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("program")));
    const QString path = folder + QStringLiteral("/config.ini");
    QVERIFY(QFile::copy(fixture(QStringLiteral("gbk.ini")), path));
    QVERIFY(QFileInfo(path).size() < sizeLimit || sizeLimit == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    if (owner >= 0 && ::geteuid() != 0)
        QSKIP("only root gives a file to another user");
    if (owner >= 0)
        QVERIFY(::chown(QFile::encodeName(path).constData(), owner, owner) == 0);
    const int ownerBefore = fileOwner(path);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderMode) == 0);

    QStringList limit;
    if (sizeLimit > 0)
        limit << QStringLiteral("prlimit") << QStringLiteral("--fsize=%1").arg(sizeLimit) << QStringLiteral("--");
    const QString output = saveInChild(path, QStringLiteral("时间"), value, {}, limit);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    QCOMPARE(output, saved ? QStringLiteral("saved") : QStringLiteral("Unable to write to ") + path);
    QCOMPARE(contents(path),
        saved ? contents(fixture(QStringLiteral("gbk-set-time.ini"))) : contents(fixture(QStringLiteral("gbk.ini"))));
    QCOMPARE(fileMode(path), mode);
    QCOMPARE(fileOwner(path), ownerBefore);
    QCOMPARE(filesIn(folder), QStringList { QStringLiteral("config.ini") });
}

// A save killed at any step leaves settings that read back as the old ones or
// the new ones, never a mix, and the next save completes it. Each step of one
// traced save (every call that changes a file) is killed in turn, with a value
// that makes the file shorter and one that makes it longer, through a temporary
// file and in place. The traced save also shows the flushes: the temporary file
// before its rename and the folder after it, or the file after its last change.
void TestIniFile::killedSave_data()
{
    QTest::addColumn<bool>("folderLocked"); // no room for a temporary file: written in place
    QTest::addColumn<bool>("mounted"); // a managed file bound over config.ini: written in place
    QTest::addColumn<QString>("value"); // of 用户, the last line, in place of "staff"
    QTest::newRow("replaced, shorter") << false << false << "ops";
    QTest::newRow("replaced, longer") << false << false << "desk-staff-7";
    QTest::newRow("in place, shorter") << true << false << "ops";
    QTest::newRow("in place, longer") << true << false << "desk-staff-7";
    QTest::newRow("mounted over, shorter") << false << true << "ops";
    QTest::newRow("mounted over, longer") << false << true << "desk-staff-7";
}

void TestIniFile::killedSave()
{
    QFETCH(bool, folderLocked);
    QFETCH(bool, mounted);
    QFETCH(QString, value);
    if (mounted && ::geteuid() != 0)
        QSKIP("needs root to mount a file over config.ini");
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QFAIL("strace is missing: run scripts/setup.sh");
    const QString changes
        = QStringLiteral("write,pwrite64,writev,pwritev,ftruncate,truncate,fsync,fdatasync,rename,"
                         "renameat,renameat2,link,linkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,unlink,unlinkat");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("program")));
    const QString path = folder + QStringLiteral("/config.ini");
    // Mounted: every save runs in a mount namespace of its own in which the
    // managed file is bound over config.ini (the rename onto it fails with
    // EBUSY); what config.ini holds beneath the mount stays as it was.
    const QString managed = dir.filePath(QStringLiteral("managed.ini"));
    const QString file = mounted ? managed : path; // where the settings are
    const QByteArray beneath("[参数]\r\n用户=beneath\r\n");
    QStringList mount;
    if (mounted)
        mount << QStringLiteral("unshare") << QStringLiteral("-m") << QStringLiteral("--propagation")
              << QStringLiteral("private") << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("mount --bind \"$0\" \"$1\" && shift && exec \"$@\"") << managed << path;
    const auto prepare = [&] {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QFile::remove(file);
        QFile::copy(fixture(QStringLiteral("gbk.ini")), file);
        ::chmod(QFile::encodeName(file).constData(), 0666);
        if (mounted) {
            QFile under(path);
            under.open(QIODevice::WriteOnly | QIODevice::Truncate);
            under.write(beneath);
        }
        ::chmod(QFile::encodeName(folder).constData(), folderLocked ? 0555 : 0755);
    };
    const QString key = QStringLiteral("用户"); // the last line: an old tail would follow its new value
    const QByteArray original = contents(fixture(QStringLiteral("gbk.ini")));
    const QByteArray expected = QByteArray(original).replace("=staff\r\n", "=" + value.toLatin1() + "\r\n");
    // The file as it was, or as it is to be, with blank lines of padding at its
    // end when it was written in place and killed before the cut.
    const auto isOldOrNew = [&](const QByteArray& bytes) {
        return bytes == original
            || (bytes.startsWith(expected) && QByteArray(bytes.mid(expected.size())).replace('\n', "").isEmpty());
    };
    const IniFile ini(file);
    const QStringList otherKeys { QStringLiteral("时间"), QStringLiteral("服务器"), QStringLiteral("数据库") };
    QStringList otherValues;
    prepare();
    for (const QString& other : otherKeys)
        otherValues << ini.readString(QStringLiteral("参数"), other, absent);

    // One save traced from start to end, paths shown for descriptors.
    QTemporaryFile log;
    QVERIFY(log.open());
    QCOMPARE(
        saveInChild(path, key, value,
            mount
                + QStringList { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
                    QStringLiteral("-o"), log.fileName(), QStringLiteral("-e"), QStringLiteral("trace=") + changes }),
        QStringLiteral("saved"));
    QCOMPARE(contents(file), expected);
    QStringList calls;
    const QRegularExpression pidPrefix(QStringLiteral("^\\d+ +"));
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.contains(QStringLiteral("+++")) && !line.contains(QStringLiteral("---")))
            calls << QString(line).remove(pidPrefix);
    }
    const auto first = [&](const QString& pattern, qsizetype from) -> qsizetype {
        const QRegularExpression expression(pattern);
        for (qsizetype i = std::max<qsizetype>(from, 0); i < calls.size(); ++i) {
            if (expression.match(calls[i]).hasMatch())
                return i;
        }
        return -1;
    };
    const QString fileArgument = QStringLiteral("\\(\\d+<") + QRegularExpression::escape(path) + u'>';
    if (folderLocked || mounted) {
        qsizetype lastChange = -1;
        for (qsizetype at = 0; (at = first(QStringLiteral("^(write|ftruncate)") + fileArgument, at)) >= 0; ++at)
            lastChange = at;
        QVERIFY2(lastChange >= 0, qPrintable(calls.join(u'\n')));
        QVERIFY2(
            first(QStringLiteral("^fsync") + fileArgument, lastChange) > lastChange, qPrintable(calls.join(u'\n')));
    } else {
        const qsizetype renamed = first(QStringLiteral("^rename"), 0);
        // The temporary file may have no name yet (O_TMPFILE).
        const qsizetype temporaryFlushed
            = first(QStringLiteral("^fsync\\(\\d+<") + QRegularExpression::escape(folder) + u'/', 0);
        QVERIFY2(temporaryFlushed >= 0 && temporaryFlushed < renamed, qPrintable(calls.join(u'\n')));
        const QString folderFlush = QStringLiteral("^fsync\\(\\d+<") + QRegularExpression::escape(folder) + u'>';
        QVERIFY2(first(folderFlush, renamed) > renamed, qPrintable(calls.join(u'\n')));
    }

    // The same save killed before each of those calls in turn.
    QHash<QString, int> seen;
    for (const QString& call : std::as_const(calls)) {
        const QString name = call.left(call.indexOf(u'('));
        const int nth = ++seen[name];
        const QByteArray step = QStringLiteral("killed before %1").arg(call.left(120)).toUtf8();
        prepare();
        const QString output = saveInChild(path, key, value,
            mount
                + QStringList { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=") + changes,
                    QStringLiteral("-e"), QStringLiteral("inject=%1:signal=KILL:when=%2").arg(name).arg(nth) });
        QVERIFY2(output.isEmpty(), step.constData());
        const QString user = ini.readString(QStringLiteral("参数"), key, absent);
        QVERIFY2(user == QStringLiteral("staff") || user == value, (step + ": 用户=" + user.toUtf8()).constData());
        for (qsizetype i = 0; i < otherKeys.size(); ++i)
            QCOMPARE(ini.readString(QStringLiteral("参数"), otherKeys[i], absent), otherValues[i]);

        QVERIFY2(isOldOrNew(contents(file)), (step + ": " + contents(file).toPercentEncoding()).constData());

        // The next save completes the change and leaves no temporary file.
        QCOMPARE(saveInChild(path, key, value, mount), QStringLiteral("saved"));
        QVERIFY2(isOldOrNew(contents(file)) && contents(file) != original, step.constData());
        QVERIFY2(filesIn(folder) == QStringList { QStringLiteral("config.ini") }, step.constData());
        if (mounted)
            QVERIFY2(contents(path) == beneath, step.constData());
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Among the kills: the one at the step the save is most exposed at.
    const QString exposed = folderLocked || mounted ? QStringLiteral("ftruncate") : QStringLiteral("rename");
    QVERIFY(std::any_of(seen.keyBegin(), seen.keyEnd(), [&](const QString& name) { return name.startsWith(exposed); }));
}

// Started by saveInChild: one write, its outcome on stdout.
static int childWrite()
{
    std::signal(SIGXFSZ, SIG_IGN); // a write past the size limit fails instead of ending the child
    try {
        IniFile(qEnvironmentVariable("TAVRIX_WRITE_PATH"))
            .writeString(QStringLiteral("参数"), qEnvironmentVariable("TAVRIX_WRITE_KEY"),
                qEnvironmentVariable("TAVRIX_WRITE_VALUE"));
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
