#include "core/error.h"
#include "core/wording.h"
#include "platform/audiooutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>

// Qt's QAudioSink over WASAPI. In pull mode it reads from the source in timer
// events of the caller's thread, as much as its buffer has room for, and looks
// again when half of what it holds has played: a buffer that takes the whole
// alert at once wakes the thread a few times per alert. It goes idle when
// the source has nothing more to give; by then it has taken in the whole sound
// and holds only the silence that follows it (tailBytes), so it is stopped.

namespace {

// The output's buffer: room for the whole of a short alert.
constexpr int latencyMs = 1500;
// Silence after the last sample beyond the latency: when the output has taken
// in everything, stopping it cuts off only silence.
constexpr int marginMs = 100;

QString audioErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return QString();
    case QAudio::OpenError:
        return Wording::audioDeviceNotOpened();
    case QAudio::IOError:
        return Wording::audioWriteFailed();
    case QAudio::UnderrunError:
        return Wording::audioUnderrun();
    case QAudio::FatalError:
        break;
    }
    return Wording::audioDeviceUnavailable();
}

QAudioFormat qtFormat(const AudioFormat& format)
{
    QAudioFormat qt;
    qt.setSampleRate(format.sampleRate);
    qt.setChannelCount(format.channelCount);
    qt.setSampleFormat(QAudioFormat::Int16);
    return qt;
}

} // namespace

struct AudioOutput::Private
{
    AudioOutput* q = nullptr;
    QAudioDevice device;
    std::unique_ptr<QAudioSink> sink;
    QIODevice* source = nullptr;
    bool active = false;

    void makeSink(const AudioFormat& samples);
    void sinkStateChanged();
};

// One sink for as long as the default device and the format stay the same,
// which spares setting one up for every check.
void AudioOutput::Private::makeSink(const AudioFormat& samples)
{
    const QAudioFormat format = qtFormat(samples);
    const QAudioDevice current = QMediaDevices::defaultAudioOutput();
    if (current.isNull())
        throw Error(Wording::noAudioDevice());
    if (!current.isFormatSupported(format))
        throw Error(Wording::audioFormatUnsupported());
    if (sink && device == current && sink->format() == format)
        return;
    if (sink) {
        QObject::disconnect(sink.get(), nullptr, q, nullptr);
        sink->stop();
        sink.release()->deleteLater(); // its destructor may run the event loop
    }
    device = current;
    sink = std::make_unique<QAudioSink>(device, format);
    sink->setBufferSize(format.bytesForDuration(qint64(latencyMs) * 1000));
    // Queued: the sink reports from inside start() and stop(), and from the
    // sound system's thread; its state is looked at once those are done.
    QObject::connect(
        sink.get(), &QAudioSink::stateChanged, q, [this] { sinkStateChanged(); }, Qt::QueuedConnection);
}

// Idle without the source's end is a gap (a busy event loop); the output
// carries on by itself.
void AudioOutput::Private::sinkStateChanged()
{
    if (!active || !sink)
        return;
    QString error;
    switch (sink->state()) {
    case QAudio::IdleState:
        if (!source->atEnd())
            return;
        break;
    case QAudio::StoppedState: // the output failed, e.g. the device went away
        error = audioErrorText(sink->error() == QAudio::NoError ? QAudio::FatalError : sink->error());
        break;
    default:
        return;
    }
    sink->stop();
    active = false;
    source = nullptr;
    emit q->ended(error);
}

AudioOutput::AudioOutput(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

void AudioOutput::loadLibrary()
{
    // Qt Multimedia is linked: loaded with the program.
}

void AudioOutput::connectAhead()
{
    // Qt's audio output looks the devices up at each check: nothing to keep.
}

void AudioOutput::dropAhead() { }

AudioOutput::~AudioOutput()
{
    if (d->sink) {
        d->sink->stop();
        d->sink.release()->deleteLater();
    }
}

void AudioOutput::check(const AudioFormat& format)
{
    d->makeSink(format);
}

qint64 AudioOutput::tailBytes(const AudioFormat& format) const
{
    const qint64 latency = format.bytesForDuration(qint64(latencyMs) * 1000);
    return std::max<qint64>(latency, d->sink ? d->sink->bufferSize() : 0)
        + format.bytesForDuration(qint64(marginMs) * 1000);
}

QString AudioOutput::start(QIODevice* source, const AudioFormat& format)
{
    stop();
    try {
        d->makeSink(format);
    } catch (const Error& e) {
        return e.message();
    }
    d->sink->start(source);
    const QAudio::Error error = d->sink->error();
    if (error != QAudio::NoError || d->sink->state() == QAudio::StoppedState) {
        d->sink->stop();
        return audioErrorText(error == QAudio::NoError ? QAudio::OpenError : error);
    }
    d->source = source;
    d->active = true;
    return QString();
}

void AudioOutput::stop()
{
    if (d->sink)
        d->sink->stop();
    d->active = false;
    d->source = nullptr;
}

bool AudioOutput::isActive() const
{
    return d->active;
}
