#pragma once

// Shared by the tests and the benchmarks: access to the real services started
// by scripts/test.sh (the throwaway MariaDB server, the keyring, the audio
// sink), the program's files, and a watcher that answers message boxes.

#include "components/application.h"
#include "monitor/Unit2.h"
#include "platform/credentialstore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace TestSupport {

// The read-only account the monitor logs in with, and its password: it needs
// braces in a connection string (and so holds no "}", which the desks' driver
// could not take inside them).
inline const QString readerUser = QStringLiteral("tavrix_ro");
inline const QString readerPassword = QStringLiteral("p;w=1{x 密");

// Where a test that needs the project's services is run from, for messages.
inline const char runHint[] = "scripts/test.sh (one test alone: scripts/test.sh -R '^<test>$'; one service's tests: "
                              "scripts/test.sh -L keyring, or -L mariadb, pulse, x11, wine)";

// Stops a test that needs the project's services unless it runs in the test
// bed scripts/run-tests.sh sets up: a private D-Bus session of its own (whose
// address it writes to $TAVRIX_RUN/bus-address), with its own keyring,
// database and sound server. Anywhere else the test would replace and remove
// the password in the desk's own keyring, and more; it stops before touching
// anything. tests/support/testbed.sh is the same rule for the shell tests.
// Call it first, before anything reaches a service.
inline void requireTestBed()
{
    const QString run = qEnvironmentVariable("TAVRIX_RUN");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QFile marker(run + QStringLiteral("/bus-address"));
    if (!run.isEmpty() && !bus.isEmpty() && marker.open(QIODevice::ReadOnly) && marker.readAll().trimmed() == bus)
        return;
    const QByteArray test = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
    std::fprintf(stderr,
        "%s: not in the project's test bed (its private D-Bus session with a keyring, MariaDB and a sound "
        "server of its own), so it stops here and touches nothing on this desk. Run it through %s.\n",
        test.constData(), runHint);
    std::exit(1);
}

inline QString requireEnv(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        qFatal("%s is not set: run the tests through %s", name, runHint);
    return value;
}

inline QString dbHost()
{
    return requireEnv("TAVRIX_DB_HOST");
}

// Runs SQL as the server's administrator; false, with the server's complaint
// as a warning, on error.
inline bool rootSql(const QString& sql, const QString& database = {})
{
    QStringList args = requireEnv("TAVRIX_DB_ROOT").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args << QStringLiteral("--default-character-set=utf8mb4");
    if (!database.isEmpty())
        args << database;
    QProcess client;
    client.start(QStringLiteral("mariadb"), args);
    client.write(sql.toUtf8());
    client.closeWriteChannel();
    client.waitForFinished(60000);
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        qWarning("mariadb: %s", client.readAllStandardError().constData());
        return false;
    }
    return true;
}

inline QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// A fresh database holding a fixture table, readable (SELECT only) by readerUser.
inline QString createDatabase(const QString& fixture)
{
    const QString name = QStringLiteral("tavrix_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const int status = QProcess::execute(QStringLiteral("bash"),
        { QStringLiteral(SOURCE_DIR "/scripts/services/mariadb.sh"), QStringLiteral("reader_database"), name,
            readerUser, readerPassword, QStringLiteral(FIXTURES_DIR "/db/") + fixture });
    if (status != 0)
        qFatal("cannot create the test database from %s", qPrintable(fixture));
    return name;
}

// Writes config.ini into directory, as UTF-8.
inline void writeConfig(const QString& directory, const QString& interval, const QString& server,
    const QString& database, const QString& user = readerUser)
{
    QFile file(QDir(directory).filePath(QStringLiteral("config.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write config.ini");
    file.write(QStringLiteral("[参数]\r\n时间=%1\r\n服务器=%2\r\n数据库=%3\r\n用户=%4\r\n")
                   .arg(interval, server, database, user)
                   .toUtf8());
}

inline void copySound(const QString& directory)
{
    QFile::remove(QDir(directory).filePath(QStringLiteral("tishi.mp3")));
    if (!QFile::copy(QStringLiteral(RESOURCES_DIR "/tishi.mp3"), QDir(directory).filePath(QStringLiteral("tishi.mp3"))))
        qFatal("cannot copy tishi.mp3");
}

// The program's files as deployed, in directory: the reader's password in the
// keyring, config.ini pointing at database with the given interval, tishi.mp3.
inline void deployProgram(const QString& directory, const QString& database, const QString& interval)
{
    CredentialStore::writePassword(readerPassword);
    writeConfig(directory, interval, dbHost(), database);
    copySound(directory);
}

// Stores secret in the keyring as another tool would: secret-tool, the
// Secret Service's generic schema, the password's attributes and one of its
// own (without which gnome-keyring would replace the program's item instead
// of storing a second). False when secret-tool failed.
inline bool storeOtherKeyringItem(const QString& secret)
{
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
        { QStringLiteral("store"), QStringLiteral("--label=another tool's"), QStringLiteral("user"),
            QStringLiteral("database"), QStringLiteral("server"), QStringLiteral("tavrix"), QStringLiteral("type"),
            QStringLiteral("plaintext"), QStringLiteral("by"), QStringLiteral("another tool") });
    store.write(secret.toUtf8());
    store.closeWriteChannel();
    return store.waitForFinished(30000) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
}

// Answers every message box that opens, as a user would, and keeps what they
// said: title and text, and each box as "icon|title|text|buttons" in seen.
class BoxWatcher : public QObject
{
public:
    // onBox: called with each box as it is recorded in seen, before it is answered.
    explicit BoxWatcher(std::function<void(const QString&)> onBox = {})
        : m_onBox(std::move(onBox))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            maxOpen = qMax(maxOpen, openBoxes());
            if (m_release && m_release())
                m_release = nullptr;
            if (m_release)
                return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                record(box);
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            }
        });
        m_timer.start(10);
    }

    // Leaves boxes open until release() says so, to see what goes on behind
    // them. (A test cannot wait for that itself: the open box runs its own
    // event loop inside the test's.)
    void holdUntil(std::function<bool()> release) { m_release = std::move(release); }
    bool holding() const { return bool(m_release); }

    static int openBoxes()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
                ++count;
        return count;
    }

    QStringList titles;
    QStringList texts;
    QStringList advice; // each box's informative text
    QStringList details; // each box's detailed text
    QStringList seen;
    int maxOpen = 0; // the most boxes seen open at once

private:
    void record(const QMessageBox* box)
    {
        titles << box->windowTitle();
        texts << box->text();
        advice << box->informativeText();
        details << box->detailedText();
        const QString icon = box->icon() == QMessageBox::Information ? QStringLiteral("Information")
            : box->icon() == QMessageBox::Critical                   ? QStringLiteral("Critical")
                                                                     : QStringLiteral("other icon");
        // The one OK button by what it reads (确定 under the program's application object).
        const QString buttons = box->standardButtons() == QMessageBox::Ok ? box->button(QMessageBox::Ok)->text()
                                                                          : QStringLiteral("other buttons");
        seen << QStringList { icon, box->windowTitle(), box->text(), buttons }.join(u'|');
        if (m_onBox)
            m_onBox(seen.last());
    }

    QTimer m_timer;
    std::function<bool()> m_release;
    std::function<void(const QString&)> m_onBox;
};

// The rows a grid shows; 0 without a model.
inline int gridRows(const QTableView* grid)
{
    return grid->model() ? grid->model()->rowCount() : 0;
}

// Puts the program-wide values back to how a program starts, for tests that
// make several main windows in one process. (qery2 goes with its window.)
inline void resetProgramWideValues()
{
    dengdai = 0;
    fuwuzhong = 0;
    shijian = 0;
}

} // namespace TestSupport

// QTEST_MAIN for tests that play sound: the test program leaves as the
// program does (see Application::leave).
#define TAVRIX_TEST_MAIN(TestObject, ApplicationType)                                                                  \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        ApplicationType app(argc, argv);                                                                               \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        Application::leave(QTest::qExec(&test, argc, argv));                                                           \
    }
