#include "components/alertplayer.h"

#include "core/error.h"
#include "core/nativepath.h"
#include "core/wording.h"
#include "platform/audiooutput.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mpg123.h>

// The player decodes; the output (platform/audiooutput.h) talks to the sound
// system. Both live in the caller's thread: the output pulls large pieces of
// samples (a short alert at once), which takes the decoder a millisecond or
// two, and no call into the sound system waits long. So nothing is left
// running when something fails.

namespace {

// libmpg123 reads the file through QFile, for Unicode paths on every system and
// for Qt's own error text when reading fails.
mpg123_ssize_t readFile(void* file, void* buffer, size_t size)
{
    return static_cast<QFile*>(file)->read(static_cast<char*>(buffer), qint64(size));
}

off_t seekFile(void* file, off_t offset, int whence)
{
    auto* f = static_cast<QFile*>(file);
    const qint64 base = whence == SEEK_CUR ? f->pos() : whence == SEEK_END ? f->size() : 0;
    return f->seek(base + offset) ? off_t(f->pos()) : off_t(-1);
}

// The sound as a stream of 16-bit samples, decoded on demand, followed by the
// stretch of silence the output asks for (AudioOutput::tailBytes).
class Decoder : public QIODevice
{
public:
    Decoder();
    ~Decoder() override;

    // Opens fileName at its start; throws Error when it cannot be decoded.
    void load(const QString& fileName);
    void unload();
    void rewind();
    // True once the sound's last sample has been read (silence may follow).
    bool soundEnded() const { return m_decoded; }
    // Called when a read has just taken the sound's last sample.
    void setOnSoundEnd(std::function<void()> onSoundEnd) { m_onSoundEnd = std::move(onSoundEnd); }
    // The silence to follow the sound from here on, in bytes.
    void setSilence(qint64 bytes) { m_silenceLeft = bytes - bytes % m_format.bytesPerFrame(); }
    AudioFormat format() const { return m_format; }

    bool isSequential() const override { return true; }
    // Samples are decoded on request: any amount is there until the sound
    // ends. Some outputs (WASAPI) read no more than this.
    qint64 bytesAvailable() const override { return m_decoded ? m_silenceLeft : std::numeric_limits<int>::max(); }
    // True once the sound and its trailing silence have been read.
    bool atEnd() const override { return m_decoded && m_silenceLeft == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString failure() const;

    QFile m_file;
    mpg123_handle* m_handle = nullptr;
    AudioFormat m_format;
    bool m_decoded = false;
    qint64 m_silenceLeft = 0;
    std::function<void()> m_onSoundEnd;
};

Decoder::Decoder()
{
    m_handle = mpg123_new(nullptr, nullptr);
    if (!m_handle)
        throw Error(QString::fromUtf8(mpg123_plain_strerror(MPG123_OUT_OF_MEM)));
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_replace_reader_handle(m_handle, readFile, seekFile, nullptr);
    // 16-bit samples at the file's own rate and channels: formats every audio output takes.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

Decoder::~Decoder()
{
    unload();
    mpg123_delete(m_handle);
}

void Decoder::load(const QString& fileName)
{
    unload();
    m_file.setFileName(fileName);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (!m_file.open(QIODevice::ReadOnly) || mpg123_open_handle(m_handle, &m_file) != MPG123_OK
        || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK) {
        // The library's text alone ("Error reading the stream. (code 18)")
        // does not say which file it could not read.
        const QString text = Wording::soundFileUnplayable(nativePath(fileName), failure());
        unload();
        throw Error(text);
    }
    m_format.sampleRate = int(rate);
    m_format.channelCount = channels;
    m_decoded = false;
    m_silenceLeft = 0;
    // Unbuffered: what the output has not read yet is not decoded yet.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void Decoder::unload()
{
    QIODevice::close();
    mpg123_close(m_handle);
    m_file.close();
}

void Decoder::rewind()
{
    m_decoded = mpg123_seek(m_handle, 0, SEEK_SET) < 0;
}

qint64 Decoder::readData(char* data, qint64 maxSize)
{
    // A change of format within the file gives no samples; reading on keeps
    // the output's format. Anything else without samples ends the sound: the
    // end of the file, a read error, or a stretch that does not decode.
    while (!m_decoded) {
        size_t done = 0;
        const int status = mpg123_read(m_handle, data, size_t(maxSize), &done);
        if (done > 0)
            return qint64(done);
        m_decoded = status != MPG123_NEW_FORMAT;
        if (m_decoded && m_onSoundEnd)
            m_onSoundEnd();
    }
    qint64 size = std::min(maxSize, m_silenceLeft);
    size -= size % m_format.bytesPerFrame();
    std::memset(data, 0, size_t(size));
    m_silenceLeft = size > 0 ? m_silenceLeft - size : 0;
    return size;
}

// The file system's text when the file could not be opened or read, else the decoder's.
QString Decoder::failure() const
{
    if (m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    return QString::fromUtf8(mpg123_strerror(m_handle));
}

} // namespace

struct AlertPlayer::Private
{
    AlertPlayer* q;
    QString fileName;
    Decoder decoder;
    AudioOutput output;
    bool open = false;
    bool playing = false;
    QString lastError;

    void setPlaying(bool value, bool ended = false);
};

// Records the playback state at once and tells it through the event loop, in order.
void AlertPlayer::Private::setPlaying(bool value, bool ended)
{
    if (playing == value)
        return;
    playing = value;
    QMetaObject::invokeMethod(
        q,
        [q = q, value, ended] {
            emit q->playingChanged(value);
            if (ended)
                emit q->finished();
        },
        Qt::QueuedConnection);
}

AlertPlayer::AlertPlayer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    // The sound is over for the player once the output has played it (the
    // output holds the whole of a short sound from the start); a play() from
    // then on starts it anew. An output that plays a stretch of silence after
    // the sound (AudioOutput::tailBytes) is done with the sound once it has
    // taken its last sample: a play() then plays it again after it.
    d->decoder.setOnSoundEnd([this] {
        if (d->output.tailBytes(d->decoder.format()) > 0)
            d->setPlaying(false, true);
    });
    connect(&d->output, &AudioOutput::ended, this, [this](const QString& error) {
        if (!error.isEmpty())
            d->lastError = error;
        d->setPlaying(false, error.isEmpty());
    });
}

AlertPlayer::~AlertPlayer() = default;

void AlertPlayer::setFileName(const QString& fileName)
{
    d->fileName = fileName;
}

void AlertPlayer::open()
{
    close();
    d->lastError.clear();
    d->decoder.load(d->fileName);
    try {
        d->output.check(d->decoder.format());
    } catch (const Error&) {
        d->decoder.unload();
        throw;
    }
    d->open = true;
}

void AlertPlayer::close()
{
    d->output.stop();
    d->setPlaying(false);
    d->decoder.unload();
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
    if (d->playing)
        return; // a sound that is still playing carries on
    if (d->decoder.soundEnded())
        d->decoder.rewind();
    const AudioFormat format = d->decoder.format();
    d->decoder.setSilence(d->output.tailBytes(format));
    if (!d->output.isActive()) {
        const QString error = d->output.start(&d->decoder, format);
        if (!error.isEmpty()) {
            d->lastError = error;
            return;
        }
    }
    d->setPlaying(true);
}

bool AlertPlayer::isPlaying() const
{
    return d->playing;
}

QString AlertPlayer::lastError() const
{
    return d->lastError;
}
