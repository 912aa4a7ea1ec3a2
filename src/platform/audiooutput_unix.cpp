#include "core/error.h"
#include "core/wording.h"
#include "platform/audiooutput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <dlfcn.h>
#include <optional>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <utility>
#include <vector>

// One connection to the sound server, kept while it is good and made anew
// when it is not; the player's streams run on it. Its main loop is libpulse's
// plain one, run here with a zero or bounded timeout: nothing of libpulse runs
// in a thread of its own, and no call below waits longer than answerMs.

namespace {

// How long a call waits for the sound server: a local server answers in
// milliseconds; one that takes longer is taken to be stalled.
constexpr int answerMs = 500;
// How long a new stream may take to come up before its alert is given up.
constexpr int streamStartMs = 2000;
// The latency asked of the server for the stream (what it holds ahead of the
// speaker once it plays).
constexpr int latencyMs = 500;
// How much sound one feed hands the server ahead of the speaker: a short alert
// goes at once, whole; a long sound in pieces of this much, the next one given
// while a second of the last one is still to play. The server takes writes
// beyond the latency into the stream's buffer.
constexpr int aheadMs = 2000;
constexpr int refillMs = 1000;
// How often the stream is looked at while it comes up, and once its sound
// should have been played out until the server says it has.
constexpr int pollMs = 20;

// libpulse, with libsndfile and its codecs behind it, is some ten libraries:
// loaded when the alert first needs them, or by loadLibrary() on a thread of
// their own while the window builds itself, rather than at every exec before
// anything shows.
#define PULSE_FUNCTIONS(X)                                                                                             \
    X(pa_bytes_to_usec)                                                                                                \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_errno)                                                                                                \
    X(pa_context_get_sink_info_by_name)                                                                                \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_new)                                                                                                  \
    X(pa_context_unref)                                                                                                \
    X(pa_frame_size)                                                                                                   \
    X(pa_mainloop_dispatch)                                                                                            \
    X(pa_mainloop_free)                                                                                                \
    X(pa_mainloop_get_api)                                                                                             \
    X(pa_mainloop_iterate)                                                                                             \
    X(pa_mainloop_new)                                                                                                 \
    X(pa_mainloop_poll)                                                                                                \
    X(pa_mainloop_prepare)                                                                                             \
    X(pa_mainloop_set_poll_func)                                                                                       \
    X(pa_operation_cancel)                                                                                             \
    X(pa_operation_unref)                                                                                              \
    X(pa_stream_begin_write)                                                                                           \
    X(pa_stream_cancel_write)                                                                                          \
    X(pa_stream_connect_playback)                                                                                      \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_drain)                                                                                                 \
    X(pa_stream_get_sample_spec)                                                                                       \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_unref)                                                                                                 \
    X(pa_stream_write)                                                                                                 \
    X(pa_strerror)                                                                                                     \
    X(pa_usec_to_bytes)

struct PulseLibrary
{
#define PULSE_DECLARE(name) decltype(&::name) name = nullptr;
    PULSE_FUNCTIONS(PULSE_DECLARE)
#undef PULSE_DECLARE
    QString failure; // empty once every function was found
};

const PulseLibrary& loadPulse()
{
    static const PulseLibrary library = [] {
        PulseLibrary loaded;
        // Never unloaded: its threads-free main loops live as long as the program.
        void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.failure = QString::fromLocal8Bit(dlerror());
            return loaded;
        }
#define PULSE_RESOLVE(name)                                                                                            \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                           \
    if (!loaded.name && loaded.failure.isEmpty())                                                                      \
        loaded.failure = QStringLiteral("libpulse.so.0: " #name);
        PULSE_FUNCTIONS(PULSE_RESOLVE)
#undef PULSE_RESOLVE
        return loaded;
    }();
    return library;
}

// The library for a call that needs it; throws when it cannot be loaded.
const PulseLibrary& pulse()
{
    const PulseLibrary& library = loadPulse();
    if (!library.failure.isEmpty())
        throw Error(Wording::soundLibraryMissing(library.failure));
    return library;
}

bool isBad(pa_context_state_t state)
{
    return !PA_CONTEXT_IS_GOOD(state);
}

// Runs loop until done() or ms have passed; true when done.
template <typename Done>
bool runUntil(const PulseLibrary& library, pa_mainloop* loop, Done done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || library.pa_mainloop_prepare(loop, int(left * 1000)) < 0 || library.pa_mainloop_poll(loop) < 0
            || library.pa_mainloop_dispatch(loop) < 0)
            return done();
    }
    return true;
}

void freeConnection(const PulseLibrary& library, pa_mainloop* loop, pa_context* context)
{
    if (context) {
        library.pa_context_disconnect(context);
        library.pa_context_unref(context);
    }
    if (loop)
        library.pa_mainloop_free(loop);
}

// The connection connectAhead() made, until a check() takes it.
struct AheadConnection
{
    QMutex mutex;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool closed = false; // dropped: no more are made
};

AheadConnection& ahead()
{
    static AheadConnection connection;
    return connection;
}

} // namespace

struct AudioOutput::Private
{
    AudioOutput* q = nullptr;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    QIODevice* source = nullptr;
    QTimer pump; // single-shot: the next look at the stream, when one is due
    QElapsedTimer sinceStart;
    QElapsedTimer sinceFirstWrite; // the stream plays from about its first write
    qint64 writtenUs = 0; // sound written so far, in microseconds
    bool draining = false;
    bool drained = false;
    QElapsedTimer sinceDrain; // since the drain was asked for
    qint64 drainBoundMs = 0; // how long the drain's answer may take
    // While a stream plays, the sockets libpulse's loop waits on wake the
    // caller's thread when the server says something (the drain's answer).
    std::vector<int> polledFds; // what the loop waited on at its last poll
    std::vector<QSocketNotifier*> notifiers;
    // The server may still make streams for us that we gave up on; closing
    // the connection frees them.
    bool stale = false;

    ~Private()
    {
        dropStream();
        disconnectServer();
    }

    // Runs what is ready on the main loop, without waiting (and for a bounded
    // number of rounds, however much the server sends).
    void iterate()
    {
        for (int i = 0; loop && i < 100 && pulse().pa_mainloop_iterate(loop, 0, nullptr) > 0; ++i) { }
    }

    // Runs the main loop until done() or ms have passed; true when done.
    template <typename Done>
    bool waitFor(Done done, int ms)
    {
        return runUntil(pulse(), loop, done, ms);
    }

    bool ready() const { return context && pulse().pa_context_get_state(context) == PA_CONTEXT_READY; }

    // Drops the connection; the server frees whatever of ours it still holds.
    void disconnectServer()
    {
        unwatch();
        stale = false;
        if (context) {
            pulse().pa_context_disconnect(context);
            pulse().pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pulse().pa_mainloop_free(loop);
            loop = nullptr;
        }
    }

    // The connection, made anew when the last one failed, and given a while to
    // come up. Throws when the server refuses it or there is none; one that is
    // still coming up after that while is kept for the next call.
    void makeConnection()
    {
        if (!context)
            takeAhead();
        iterate(); // take in what the server said since, e.g. that it went away
        if (context && isBad(pulse().pa_context_get_state(context)))
            disconnectServer();
        if (!context) {
            loop = pulse().pa_mainloop_new();
            pulse().pa_mainloop_set_poll_func(loop, pollFds, this);
            const QByteArray name = QCoreApplication::applicationName().toUtf8();
            context = pulse().pa_context_new(pulse().pa_mainloop_get_api(loop), name.constData());
            // No autospawn: starting a sound server is the desktop's business.
            if (pulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                disconnectServer();
                throw Error(Wording::noAudioDevice());
            }
        }
        waitFor([this] { return ready() || isBad(pulse().pa_context_get_state(context)); }, answerMs);
        if (isBad(pulse().pa_context_get_state(context))) {
            disconnectServer();
            throw Error(Wording::noAudioDevice());
        }
    }

    // The connection made ahead, if there is one; it is ours to run from here on.
    void takeAhead()
    {
        QMutexLocker lock(&ahead().mutex);
        if (!ahead().context)
            return;
        loop = std::exchange(ahead().loop, nullptr);
        context = std::exchange(ahead().context, nullptr);
        pulse().pa_mainloop_set_poll_func(loop, pollFds, this);
    }

    void dropStream()
    {
        pump.stop();
        if (stream) {
            // A stream the server is still making can be taken back only once
            // it is made; one it is too slow to make leaves the connection
            // stale, to be replaced once the server answers again.
            waitFor([this] { return pulse().pa_stream_get_state(stream) != PA_STREAM_CREATING; }, answerMs);
            const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                pulse().pa_stream_disconnect(stream);
            pulse().pa_stream_unref(stream);
            stream = nullptr;
            stale = stale || state == PA_STREAM_CREATING;
        }
        source = nullptr;
        sinceFirstWrite.invalidate();
        writtenUs = 0;
        draining = false;
        drained = false;
        unwatch();
    }

    QString contextError() const
    {
        return QString::fromUtf8(
            pulse().pa_strerror(context ? pulse().pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED));
    }

    // libpulse's poll, noting what it waits on.
    static int pollFds(pollfd* fds, unsigned long count, int timeout, void* data)
    {
        auto* p = static_cast<Private*>(data);
        p->polledFds.clear();
        for (unsigned long i = 0; i < count; ++i)
            if (fds[i].events & POLLIN)
                p->polledFds.push_back(fds[i].fd);
        return ::poll(fds, count, timeout);
    }

    // Watches what the loop waited on last; a word from the server then feeds.
    void watch()
    {
        std::vector<int> watched;
        for (QSocketNotifier* n : notifiers)
            watched.push_back(int(n->socket()));
        if (watched == polledFds)
            return;
        unwatch();
        for (int fd : polledFds) {
            auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(n, &QSocketNotifier::activated, q, [this] { feed(); });
            notifiers.push_back(n);
        }
    }

    void unwatch()
    {
        for (QSocketNotifier* n : notifiers) {
            n->setEnabled(false);
            n->deleteLater(); // it may be the one whose signal runs now
        }
        notifiers.clear();
    }

    std::optional<bool> hasDefaultSink();
    // Microseconds of written sound the speaker has not played yet.
    qint64 aheadUs() const;
    bool write(qint64 untilUs);
    void feed();
    void end(const QString& error);
};

AudioOutput::AudioOutput(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->pump.setSingleShot(true);
    connect(&d->pump, &QTimer::timeout, this, [this] { d->feed(); });
}

AudioOutput::~AudioOutput() = default;

// Whether the server has a default output; empty when it does not answer in time.
std::optional<bool> AudioOutput::Private::hasDefaultSink()
{
    struct Answer
    {
        bool done = false;
        bool found = false;
    } answer;
    auto onSink = [](pa_context*, const pa_sink_info* info, int last, void* data) {
        auto* a = static_cast<Answer*>(data);
        if (info)
            a->found = true;
        if (last != 0)
            a->done = true;
    };
    pa_operation* op = pulse().pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", onSink, &answer);
    if (!op)
        throw Error(contextError());
    const bool answered = waitFor([&answer] { return answer.done; }, answerMs);
    if (!answered)
        pulse().pa_operation_cancel(op); // the answer would come to a gone Answer
    pulse().pa_operation_unref(op);
    return answered ? std::optional<bool>(answer.found) : std::nullopt;
}

void AudioOutput::check(const AudioFormat&)
{
    // The server converts any rate and channel count of 16-bit samples itself:
    // what matters is whether it has an output.
    d->makeConnection();
    if (!d->ready())
        return; // still connecting: a stalled server, which start() reports
    std::optional<bool> found = d->hasDefaultSink();
    if (found && d->stale) { // the server is back: leave it nothing of ours
        d->disconnectServer();
        d->makeConnection();
        if (!d->ready())
            return;
        found = d->hasDefaultSink();
    }
    if (found && !*found)
        throw Error(Wording::noAudioDevice());
}

void AudioOutput::loadLibrary()
{
    loadPulse();
}

void AudioOutput::connectAhead()
{
    const PulseLibrary& library = loadPulse();
    if (!library.failure.isEmpty())
        return;
    {
        QMutexLocker lock(&ahead().mutex);
        if (ahead().closed || ahead().context)
            return;
    }
    pa_mainloop* loop = library.pa_mainloop_new();
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    pa_context* context = library.pa_context_new(library.pa_mainloop_get_api(loop), name.constData());
    const bool ready = library.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && runUntil(
            library, loop,
            [&] {
                const pa_context_state_t state = library.pa_context_get_state(context);
                return state == PA_CONTEXT_READY || isBad(state);
            },
            answerMs)
        && library.pa_context_get_state(context) == PA_CONTEXT_READY;
    QMutexLocker lock(&ahead().mutex);
    if (ready && !ahead().closed && !ahead().context) {
        ahead().loop = loop;
        ahead().context = context;
        return;
    }
    lock.unlock();
    freeConnection(library, loop, context);
}

void AudioOutput::dropAhead()
{
    QMutexLocker lock(&ahead().mutex);
    ahead().closed = true;
    pa_mainloop* loop = std::exchange(ahead().loop, nullptr);
    pa_context* context = std::exchange(ahead().context, nullptr);
    lock.unlock();
    if (context)
        freeConnection(loadPulse(), loop, context);
}

qint64 AudioOutput::tailBytes(const AudioFormat&) const
{
    return 0; // the stream is drained before it ends
}

QString AudioOutput::start(QIODevice* source, const AudioFormat& format)
{
    stop();
    try {
        d->makeConnection();
    } catch (const Error& e) {
        return e.message();
    }
    if (!d->ready())
        return Wording::soundSystemSilent();
    const pa_sample_spec sampleSpec { PA_SAMPLE_S16LE, uint32_t(format.sampleRate), uint8_t(format.channelCount) };
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(pulse().pa_usec_to_bytes(pa_usec_t(latencyMs) * 1000, &sampleSpec));
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    d->stream = pulse().pa_stream_new(d->context, "alert", &sampleSpec, nullptr);
    if (!d->stream)
        return d->contextError();
    if (pulse().pa_stream_connect_playback(d->stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
        < 0) {
        const QString error = d->contextError();
        d->dropStream();
        return error;
    }
    d->source = source;
    d->sinceStart.start();
    d->pump.start(pollMs);
    d->iterate(); // on its way to the server now
    d->watch();
    return QString();
}

void AudioOutput::stop()
{
    d->dropStream();
    d->iterate(); // the server hears of it now, not at the next call
}

bool AudioOutput::isActive() const
{
    return d->stream != nullptr;
}

qint64 AudioOutput::Private::aheadUs() const
{
    const qint64 playedUs = sinceFirstWrite.isValid() ? sinceFirstWrite.nsecsElapsed() / 1000 : 0;
    return std::max<qint64>(0, writtenUs - playedUs);
}

// Writes the source's sound until untilUs of it is ahead of the speaker, or
// the source ends; false when the stream failed.
bool AudioOutput::Private::write(qint64 untilUs)
{
    const pa_sample_spec* streamFormat = pulse().pa_stream_get_sample_spec(stream);
    while (aheadUs() < untilUs && !source->atEnd()) {
        void* data = nullptr;
        size_t size = pulse().pa_usec_to_bytes(pa_usec_t(untilUs - aheadUs()), streamFormat);
        size = std::max(size, pulse().pa_frame_size(streamFormat));
        if (pulse().pa_stream_begin_write(stream, &data, &size) < 0)
            return false;
        const qint64 read = source->read(static_cast<char*>(data), qint64(size));
        if (read <= 0) {
            pulse().pa_stream_cancel_write(stream);
            break;
        }
        if (pulse().pa_stream_write(stream, data, size_t(read), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return false;
        if (!sinceFirstWrite.isValid())
            sinceFirstWrite.start();
        writtenUs += qint64(pulse().pa_bytes_to_usec(uint64_t(read), streamFormat));
        drained = false;
    }
    return true;
}

// Takes in the server's news, hands the stream the next piece of sound, and
// sets when to look again.
void AudioOutput::Private::feed()
{
    iterate();
    if (!stream)
        return;
    const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        return end(contextError());
    if (state != PA_STREAM_READY) {
        // The server took the request and fell silent; the next check() finds out whether it is back.
        if (sinceStart.elapsed() >= streamStartMs)
            return end(Wording::soundSystemSilent());
        return pump.start(pollMs);
    }
    if (aheadUs() < qint64(refillMs) * 1000 && !write(qint64(aheadMs) * 1000))
        return end(contextError());
    const int aheadMsNow = int(aheadUs() / 1000);
    if (!source->atEnd()) {
        pump.start(std::max(pollMs, aheadMsNow - refillMs));
        return watch();
    }
    if (drained)
        return end(QString());
    if (!draining) {
        // Played out, the drain's answer ends the stream; it wakes the
        // thread through the watched sockets.
        draining = true;
        auto onDrained = [](pa_stream*, int success, void* data) {
            auto* p = static_cast<Private*>(data);
            p->draining = false;
            p->drained = success != 0;
        };
        if (pa_operation* op = pulse().pa_stream_drain(stream, onDrained, this))
            pulse().pa_operation_unref(op);
        sinceDrain.start();
        drainBoundMs = aheadMsNow + latencyMs + streamStartMs;
        iterate();
    } else if (sinceDrain.elapsed() >= drainBoundMs) {
        return end(Wording::soundSystemSilent()); // played out long ago, and no word from the server
    }
    pump.start(int(std::max<qint64>(pollMs, drainBoundMs - sinceDrain.elapsed())));
    watch();
}

void AudioOutput::Private::end(const QString& error)
{
    dropStream();
    iterate();
    emit q->ended(error);
}
