#pragma once

// A PulseAudio server a test starts, stops and hangs itself, for the sound
// system's faults; the test run's own server (scripts/services/pulse.sh) stays
// as it is.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/types.h>

namespace TestSupport {

// A PulseAudio server of the test's own (scripts/services/pulse.sh), which it
// starts, stops, and signals to hang and wake up. While the object exists,
// this process and the tools it starts (parec, pactl) look for the sound
// server there; none is there until start().
class OwnSoundServer
{
public:
    OwnSoundServer()
        : m_saved(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("pulse/native"))));
    }
    ~OwnSoundServer()
    {
        stop();
        qputenv("PULSE_SERVER", m_saved);
    }

    bool start() { return run(QStringLiteral("pulse_start")); }
    bool stop() { return run(QStringLiteral("pulse_stop")); }
    // SIGSTOP / SIGCONT: a server that hangs, and wakes up again.
    bool signal(int number)
    {
        bool ok = false;
        const qint64 pid = readFile(m_dir.filePath(QStringLiteral("pulse/runtime/pid"))).trimmed().toLongLong(&ok);
        return ok && ::kill(pid_t(pid), number) == 0;
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool run(const QString& function)
    {
        QProcess bash;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRIX_RUN"), m_dir.path());
        // Off the session bus, where the test run's own server holds PulseAudio's name.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        bash.setProcessEnvironment(env);
        bash.setProcessChannelMode(QProcess::MergedChannels);
        bash.start(QStringLiteral("bash"),
            { QStringLiteral("-c"), QStringLiteral("source \"$1\" && ") + function, QStringLiteral("bash"),
                QStringLiteral(SOURCE_DIR "/scripts/services/pulse.sh") });
        const bool ok
            = bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
        if (!ok)
            qWarning("%s: %s", qPrintable(function), bash.readAll().constData());
        return ok;
    }

    QTemporaryDir m_dir;
    QByteArray m_saved;
};

} // namespace TestSupport
