// tavrix-check: runs what one poll of tavrix does on this desk, as this user,
// and says which step fails and what to do. Prints one line per step and a
// last line to act on; never the password. Exit status 0 only when every
// step passes.

#include "components/alertplayer.h"
#include "components/integertext.h"
#include "core/error.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/programfiles.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/audiooutput.h"
#include "platform/connectivity.h"
#include "platform/credentialstore.h"
#include "platform/driverhelp.h"

#include <QAudioFormat>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

namespace {

const char usage[] = "Usage: tavrix-check\n"
                     "\n"
                     "Does what one poll of tavrix does, as the user who runs it: asks whether the machine is\n"
                     "online, reads config.ini next to tavrix, converts 时间, opens tishi.mp3 and plays a\n"
                     "moment of silence on the audio output, reads the database password\n"
                     "from the credential store, connects as tavrix does and runs its three statements.\n"
                     "Prints OK or the error of each step, then what to do. The password is never shown.\n"
                     "\n"
                     "Exit status: 0 when every step passes, 1 when one fails, 2 on wrong use.\n";

using RequestDatabase::driverName;

class Check
{
public:
    // Runs one step; a step that throws Error fails with the error's text.
    // Returns whether it passed. The first failure's advice is kept for the end.
    bool step(
        const QString& name, const std::function<QString()>& run, const std::function<QString(const QString&)>& advice)
    {
        try {
            print(QStringLiteral("OK    ") + name + QStringLiteral(": ") + run());
            return true;
        } catch (const Error& error) {
            print(QStringLiteral("FAIL  ") + name + QStringLiteral(": ") + error.message());
            if (!m_advice)
                m_advice = advice(error.message());
            return false;
        }
    }

    void skip(const QString& name, const QString& because)
    {
        print(QStringLiteral("SKIP  ") + name + QStringLiteral(": ") + because);
    }

    int finish()
    {
        print(m_advice ? QStringLiteral("==> ") + *m_advice
                       : QStringLiteral("==> Everything tavrix needs works on this desk for this user."));
        return m_advice ? 1 : 0;
    }

private:
    void print(const QString& line) const { std::cout << line.toLocal8Bit().constData() << std::endl; }

    std::optional<QString> m_advice;
};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What to do about a failed connect: the driver manager's message names an
// unknown driver, or a registered one whose library it cannot load; otherwise
// the driver says what the server answered.
QString connectAdvice(const QString& message, const QString& configPath)
{
    // unixODBC: "Can't open lib '<library>' : <why>", where an unknown driver
    // name stands in place of the library.
    const QRegularExpressionMatch library
        = QRegularExpression(QStringLiteral("Can't open lib '([^']*)' : ([^\\[]*)")).match(message);
    if (library.hasMatch() && library.captured(1) != driverName)
        return QStringLiteral("The ODBC driver \"%1\" is registered, but its library %2 cannot be loaded (%3): "
                              "reinstall the driver's package (odbc-mariadb), or correct the Driver line of "
                              "\"%1\" in odbcinst.ini (odbcinst -j shows which file) to name the library.")
            .arg(driverName, library.captured(1), library.captured(2).trimmed());
    if (library.hasMatch() || message.contains(QStringLiteral("IM002"))
        || message.contains(QStringLiteral("Data source name not found")))
        return QString::fromUtf8(DriverHelp::missingDriverAdvice()).arg(driverName);
    return QStringLiteral("The database did not accept the connection. Check 服务器, 数据库 and 用户 in %1, "
                          "store the password again with tavrix-password, and ask the database administrator "
                          "whether the server takes connections on port 3306 from this desk.")
        .arg(native(configPath));
}

// Plays a tenth of a second of silence to the end: the sound system has to
// take a stream and play it out, which one that is stopped or hung does not
// (opening the sound checks only that an output is there).
void playSilence()
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    QByteArray samples(format.bytesForDuration(100000), '\0');
    QBuffer silence(&samples);
    silence.open(QIODevice::ReadOnly);
    AudioOutput output;
    QEventLoop loop;
    std::optional<QString> ended;
    QObject::connect(&output, &AudioOutput::ended, &loop, [&](const QString& error) {
        ended = error;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const QString error = output.start(&silence, format);
    if (!error.isEmpty())
        throw Error(error);
    if (!ended)
        loop.exec();
    if (!ended)
        throw Error(QStringLiteral("The sound system did not play a short sound to its end within 5 seconds"));
    if (!ended->isEmpty())
        throw Error(*ended);
}

// The password reaches a driver only in the connection string's password
// field; a driver's message can hold it only by quoting that field, which is
// masked where it stands. The password's text is never searched for: it may
// also be the user's or the server's name, or part of any word.
QString withoutPasswordField(QString message, const RequestDatabase::Settings& settings)
{
    return message.replace(RequestDatabase::passwordField(settings.password), QStringLiteral("Password=<password>"));
}

int run(const QString& directory)
{
    Check check;
    // The program's own rule: offline, it never polls.
    check.step(
        QStringLiteral("network"),
        [] {
            if (!Connectivity::isConnected())
                throw Error(QStringLiteral("the system reports no network connection, and tavrix does not poll "
                                           "while offline"));
            return QStringLiteral("the system reports a network connection");
        },
        [](const QString&) {
            return QStringLiteral(
                "Connect this machine to the network: tavrix polls only while the system reports a "
                "connection (on Linux: NetworkManager when it runs, else a network interface other than "
                "loopback that is up and has an address).");
        });

    const QString configPath = ProgramFiles::configPath(directory);
    const IniFile config = ConfigFile::open(directory);
    const QString configFix = QStringLiteral("Put config.ini next to tavrix: %1, with [参数] and 时间, 服务器, 数据库, "
                                             "用户 (see the README, Configuring).")
                                  .arg(native(configPath));

    const bool configRead = check.step(
        QStringLiteral("config.ini"),
        [&] {
            const QFileInfo file(configPath);
            if (!file.exists())
                throw Error(
                    QStringLiteral("%1 does not exist, so every setting reads as empty").arg(native(configPath)));
            if (!file.isReadable())
                throw Error(QStringLiteral("%1 cannot be read by this user").arg(native(configPath)));
            return native(configPath);
        },
        [&](const QString&) { return configFix; });

    check.step(
        QStringLiteral("时间"),
        [&] {
            const qint32 seconds = IntegerText::toInt(ConfigFile::intervalText(config));
            const quint32 period = IntegerText::toUnsigned(IntegerText::multiply(seconds, 1000));
            return period == 0 ? QStringLiteral("0: polling is off; the lists refresh only on 立即刷新 or a restore")
                               : QStringLiteral("%1: a poll every %1 s").arg(seconds);
        },
        [&](const QString&) {
            return configRead
                ? QStringLiteral("Set 时间 under [参数] in %1 to whole seconds between polls, e.g. 时间=30.")
                      .arg(native(configPath))
                : configFix;
        });

    check.step(
        QStringLiteral("tishi.mp3"),
        [&] {
            AlertPlayer player;
            player.setFileName(ProgramFiles::soundPath(directory));
            player.open();
            player.close();
            playSilence();
            return native(ProgramFiles::soundPath(directory)) + QStringLiteral(" opens, and the audio output plays");
        },
        [&](const QString&) {
            return QStringLiteral("Make sure %1 is there and readable, and that this user's session has a working "
                                  "sound output (on Linux: pactl info).")
                .arg(native(ProgramFiles::soundPath(directory)));
        });

    std::optional<RequestDatabase::Settings> settings;
    check.step(
        QStringLiteral("connection settings"),
        [&] {
            settings = ConfigFile::databaseSettings(config);
            return QStringLiteral("server %1, database %2, user %3")
                .arg(settings->server, settings->database, settings->user);
        },
        [&](const QString& message) { return configRead ? message : configFix; });

    std::optional<QString> password;
    check.step(
        QStringLiteral("password"),
        [&] {
            password = CredentialStore::readPassword();
            return QStringLiteral("stored in this user's credential store (not shown)");
        },
        [&](const QString& message) { return message; });

    if (!settings || !password) {
        check.skip(QStringLiteral("connect"), QStringLiteral("needs the connection settings and the password"));
        check.skip(QStringLiteral("statements"), QStringLiteral("need a connection"));
        return check.finish();
    }
    settings->password = *password;
    Connection connection;
    const bool connected = check.step(
        QStringLiteral("connect"),
        [&] {
            connection.setConnectionString(RequestDatabase::connectionString(*settings));
            try {
                connection.open();
            } catch (const Error& error) {
                throw Error(withoutPasswordField(error.message(), *settings));
            }
            return QStringLiteral("%1:3306, database %2, as %3, through \"%4\"")
                .arg(settings->server, settings->database, settings->user, driverName);
        },
        [&](const QString& message) { return connectAdvice(message, configPath); });
    if (!connected) {
        check.skip(QStringLiteral("statements"), QStringLiteral("need a connection"));
        return check.finish();
    }

    struct Statement
    {
        QString name;
        QString sql;
    };
    const Statement statements[] = {
        { QStringLiteral("waiting count"), RequestDatabase::waitingCountSql() },
        { QStringLiteral("accepted list"), RequestDatabase::acceptedListSql() },
        { QStringLiteral("waiting list"), RequestDatabase::waitingListSql() },
    };
    const QString tableFix
        = QStringLiteral("The table tavrix in database %1 lacks what tavrix reads: the database administrator can "
                         "create it with scripts/dba/create-table.sql, or a view named tavrix over an existing "
                         "table (README, For the database administrator).")
              .arg(settings->database);
    Query query;
    query.setConnection(&connection);
    for (const Statement& statement : statements) {
        check.step(
            statement.name,
            [&] {
                query.close();
                query.setSql(statement.sql);
                query.open();
                return QStringLiteral("%1 rows").arg(query.rowCount());
            },
            [&](const QString&) { return tableFix; });
    }
    return check.finish();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The usage in the console's encoding, as every other line (it holds 时间).
    const QByteArray help = QString::fromUtf8(usage).toLocal8Bit();
    if (argc == 2
        && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0
            || std::strcmp(argv[1], "/?") == 0)) {
        std::cout << help.constData();
        return 0;
    }
    if (argc > 1) {
        std::cerr << help.constData();
        return 2;
    }
    return run(QCoreApplication::applicationDirPath());
}
