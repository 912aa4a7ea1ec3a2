// Where start-up goes: the steps the program takes from exec to its first
// paint, each timed once, cold, in the order the program takes them. Prints
// one "step milliseconds" line each; bench/idle.sh runs it several times.
//
//   startup_bench <exec time, ns since the epoch> <directory with config.ini and tishi.mp3>
//   startup_bench statements     (prints the first refresh's three statements, for a client to run)
//
// The password must be in the keyring and the database reachable, as for the program.

#include "components/alertplayer.h"
#include "components/application.h"
#include "components/integertext.h"
#include "monitor/Unit2.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/credentialstore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget* window)
        : m_window(window)
    {
    }
    bool seen = false;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Paint && receiver->isWidgetType()
            && static_cast<QWidget*>(receiver)->window() == m_window) {
            seen = true;
            // exit(), not quit(): quit() first asks the windows to close, and
            // the main window answers a close by hiding in the tray, which
            // cancels the quit and leaves the run waiting with no window.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

int main(int argc, char* argv[])
{
    const qint64 mainNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    QElapsedTimer clock;
    clock.start();
    if (argc == 2 && QByteArray(argv[1]) == "statements") {
        for (const QString& sql : { RequestDatabase::waitingCountSql(), RequestDatabase::acceptedListSql(),
                 RequestDatabase::waitingListSql() })
            std::printf("%s;\n", sql.toUtf8().constData());
        return 0;
    }
    if (argc < 3)
        qFatal("usage: startup_bench <exec-ns> <directory>");
    const qint64 execNs = QByteArray(argv[1]).toLongLong();
    const QString directory = QString::fromLocal8Bit(argv[2]);
    const auto report = [&](const char* step) {
        std::printf("%s %.2f\n", step, clock.nsecsElapsed() / 1e6);
        std::fflush(stdout); // a run that hangs later still shows its steps so far
        clock.start();
    };
    std::printf("process-start-to-main %.2f\n", (mainNs - execNs) / 1e6);

    Application app(argc, argv);
    report("application-object");

    RequestDatabase::Settings settings;
    {
        const IniFile config = ConfigFile::open(directory);
        IntegerText::toInt(config.readString(ConfigFile::section, ConfigFile::intervalKey, QString()));
        settings.server = config.readString(ConfigFile::section, ConfigFile::serverKey, QString());
        settings.database = config.readString(ConfigFile::section, ConfigFile::databaseKey, QString());
        settings.user = config.readString(ConfigFile::section, ConfigFile::userKey, QString());
    }
    report("config");
    {
        AlertPlayer player;
        player.setFileName(QDir(directory).filePath(QStringLiteral("tishi.mp3")));
        player.open();
        report("sound-open");
    }
    settings.password = CredentialStore::readPassword();
    report("keyring");
    Connection connection;
    connection.setConnectionString(RequestDatabase::connectionString(settings));
    connection.open();
    report("connect");
    Query query;
    query.setConnection(&connection);
    for (const QString& sql :
        { RequestDatabase::waitingCountSql(), RequestDatabase::acceptedListSql(), RequestDatabase::waitingListSql() }) {
        query.setSql(sql);
        query.open();
    }
    report("first-refresh-queries");

    // A report box (a failed step) would wait for a click that never comes.
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "startup_bench: no first paint within 60 s\n");
        std::_Exit(1);
    });
    // The real window once the parts above are loaded: its own init and refresh run warm.
    TMAIN window(directory);
    report("window-with-warm-init");
    FirstPaint paint(&window);
    app.installEventFilter(&paint);
    window.showMaximized();
    app.exec();
    report("show-to-first-paint");
    return 0;
}
