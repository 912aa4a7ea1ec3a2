#include "platform/alertplayer.h"

#include "platform/error.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QUrl>
#include <memory>

namespace {

// How long open() waits for the player thread to load the file, and how long the
// destructor waits for that thread to wind down.
constexpr int loadTimeoutMs = 3000;
constexpr int shutdownTimeoutMs = 2000;

// Qt 6.4 prefers its FFmpeg backend, which crashes when playback starts with no
// audio device; the platform backends (GStreamer, Media Foundation) do not. The
// choice is read once, when the first multimedia object is created, and an
// explicit choice in the environment is left alone.
void chooseMediaBackend()
{
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        return;
#if defined(Q_OS_WIN)
    qputenv("QT_MEDIA_BACKEND", "windows");
#elif defined(Q_OS_LINUX)
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
}
Q_COREAPP_STARTUP_FUNCTION(chooseMediaBackend)

// The owner as seen from the player thread. That thread may outlive the
// AlertPlayer (after a load that never finished), so it reaches the owner only
// under the lock and only while owner is set.
struct Link
{
    QMutex mutex;
    AlertPlayer* owner = nullptr;
};

// The outcome of one load, handed from the player thread to the waiting open().
struct Load
{
    QSemaphore settled;
    bool done = false; // player thread only
    bool ok = false;
    QString error;

    void settle(bool success, const QString& text)
    {
        if (done)
            return;
        done = true;
        ok = success;
        error = text;
        settled.release();
    }
};

} // namespace

struct AlertPlayer::Private
{
    QString fileName;
    bool open = false;
    bool playing = false;
    QString lastError;

    // The player thread; home lives in it and parents the QMediaPlayer and its
    // QAudioOutput, which are only ever touched from there.
    QThread* thread = nullptr;
    QObject* home = nullptr;
    std::shared_ptr<Link> link;

    void startThread(AlertPlayer* q);
    void releaseThread(bool wait);

    // These run in the player thread.
    static void dropPlayer(QObject* home);
    static void load(
        QObject* home, const std::shared_ptr<Link>& link, const std::shared_ptr<Load>& load, const QString& fileName);
    static void startPlaying(QObject* home);
};

void AlertPlayer::Private::startThread(AlertPlayer* q)
{
    link = std::make_shared<Link>();
    link->owner = q;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("AlertPlayer"));
    home = new QObject;
    home->moveToThread(thread);
    thread->start();
}

// Lets go of the player thread: stops and frees the player there, then ends the
// thread. With wait, waits a bounded time for that; a thread still busy after it
// (or without wait) deletes itself whenever it finishes.
void AlertPlayer::Private::releaseThread(bool wait)
{
    if (!thread)
        return;
    {
        QMutexLocker lock(&link->mutex);
        link->owner = nullptr;
    }
    QMetaObject::invokeMethod(
        home,
        [home = home] {
            dropPlayer(home);
            home->deleteLater(); // runs as the thread finishes
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (wait && thread->wait(shutdownTimeoutMs))
        delete thread;
    else
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread = nullptr;
    home = nullptr;
    link.reset();
}

void AlertPlayer::Private::dropPlayer(QObject* home)
{
    for (auto* player : home->findChildren<QMediaPlayer*>()) {
        player->stop(); // reports the stop to the owner before the player goes
        // Qt 6.4's GStreamer player, destroyed with a source set, can get called
        // back about its decoder's pads while half destroyed; without a source it
        // has no decoder left.
        player->setSource(QUrl());
        delete player;
    }
    qDeleteAll(home->findChildren<QAudioOutput*>());
}

void AlertPlayer::Private::load(
    QObject* home, const std::shared_ptr<Link>& link, const std::shared_ptr<Load>& load, const QString& fileName)
{
    dropPlayer(home);
    // Fed from a buffer: Qt 6.4's GStreamer player, given a
    // file URL, can deadlock (once in some 10 000 loads on a test machine) when
    // its streaming thread links the audio output while setSource() is still
    // seeking to the start. From a buffer, data flows only through this thread's
    // event loop, that is, after setSourceDevice() has returned.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        load->settle(false, file.errorString());
        return;
    }
    const QByteArray sound = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        load->settle(false, file.errorString());
        return;
    }

    auto* output = new QAudioOutput(home);
    auto* player = new QMediaPlayer(home);
    player->setAudioOutput(output);

    QObject::connect(
        player, &QMediaPlayer::errorOccurred, player, [player, load](QMediaPlayer::Error, const QString& text) {
            load->settle(false, text.isEmpty() ? player->errorString() : text);
        });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [player, link, load](auto status) {
        if (status == QMediaPlayer::InvalidMedia) {
            load->settle(false, player->errorString());
        } else if (status == QMediaPlayer::LoadedMedia && !load->done) {
            // From here on the owner hears about playback, its end and errors.
            QMutexLocker lock(&link->mutex);
            if (auto* q = link->owner) {
                QObject::connect(
                    player, &QMediaPlayer::playbackStateChanged, q,
                    [q](QMediaPlayer::PlaybackState state) {
                        const bool playing = state == QMediaPlayer::PlayingState;
                        if (q->d->playing != playing) {
                            q->d->playing = playing;
                            emit q->playingChanged(playing);
                        }
                    },
                    Qt::QueuedConnection);
                QObject::connect(
                    player, &QMediaPlayer::mediaStatusChanged, q,
                    [q](QMediaPlayer::MediaStatus status) {
                        if (status == QMediaPlayer::EndOfMedia)
                            emit q->finished();
                    },
                    Qt::QueuedConnection);
                QObject::connect(
                    player, &QMediaPlayer::errorOccurred, q,
                    [q](QMediaPlayer::Error, const QString& text) { q->d->lastError = text; }, Qt::QueuedConnection);
            }
            load->settle(true, QString());
        }
    });
    auto* buffer = new QBuffer(player);
    buffer->setData(sound);
    buffer->open(QIODevice::ReadOnly);
    player->setSourceDevice(buffer, QUrl::fromLocalFile(fileName));
    // An unusable source can be refused on the spot, without a status change.
    if (player->mediaStatus() == QMediaPlayer::NoMedia)
        load->settle(false, player->errorString());
}

void AlertPlayer::Private::startPlaying(QObject* home)
{
    auto* player = home->findChild<QMediaPlayer*>();
    if (!player || player->playbackState() == QMediaPlayer::PlayingState)
        return; // a sound that is still playing carries on
    if (player->mediaStatus() == QMediaPlayer::EndOfMedia)
        player->setPosition(0);
    player->play();
}

AlertPlayer::AlertPlayer(QObject* parent)
    : QObject(parent)
    , d(new Private)
{
    chooseMediaBackend();
}

AlertPlayer::~AlertPlayer()
{
    d->releaseThread(true);
    delete d;
}

void AlertPlayer::setFileName(const QString& fileName)
{
    d->fileName = fileName;
}

QString AlertPlayer::fileName() const
{
    return d->fileName;
}

void AlertPlayer::open()
{
    close();
    d->lastError.clear();
    // With no output device GStreamer would play into a fake sink without a word.
    if (QMediaDevices::audioOutputs().isEmpty())
        throw Error(QStringLiteral("No audio output device is available"));
    if (!d->thread)
        d->startThread(this);

    auto load = std::make_shared<Load>();
    QMetaObject::invokeMethod(
        d->home,
        [home = d->home, link = d->link, load, fileName = d->fileName] { Private::load(home, link, load, fileName); },
        Qt::QueuedConnection);
    // Block without an event loop: the player's events are handled in its own thread.
    if (!load->settled.tryAcquire(1, loadTimeoutMs)) {
        d->releaseThread(false); // a fresh thread serves the next open
        throw Error(QStringLiteral("Timed out loading %1").arg(d->fileName));
    }
    if (!load->ok) {
        const QString text = load->error.trimmed();
        throw Error(text.isEmpty() ? QStringLiteral("Cannot play \"%1\"").arg(d->fileName) : text);
    }
    d->open = true;
}

void AlertPlayer::close()
{
    if (d->home)
        QMetaObject::invokeMethod(
            d->home, [home = d->home] { Private::dropPlayer(home); }, Qt::QueuedConnection);
    d->open = false;
}

bool AlertPlayer::isOpen() const
{
    return d->open;
}

void AlertPlayer::play()
{
    if (!d->open)
        throw Error(QStringLiteral("No MCI device open"));
    QMetaObject::invokeMethod(
        d->home, [home = d->home] { Private::startPlaying(home); }, Qt::QueuedConnection);
}

bool AlertPlayer::isPlaying() const
{
    return d->playing;
}

QString AlertPlayer::lastError() const
{
    return d->lastError;
}
