#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QIODevice;

// What the alert's samples are: signed 16-bit, interleaved, at the sound
// file's rate and channel count. The program's own type rather than Qt
// Multimedia's QAudioFormat: on Linux it does not load Qt Multimedia at all.
struct AudioFormat
{
    int sampleRate = 0;
    int channelCount = 0;

    int bytesPerFrame() const { return 2 * channelCount; }
    qint64 bytesForDuration(qint64 microseconds) const
    {
        return bytesPerFrame() * (qint64(sampleRate) * microseconds / 1000000);
    }
    bool operator==(const AudioFormat&) const = default;
};

// The sound system's side of the alert player: one stream of samples at a
// time to the default output, pulled from a source in the caller's thread in
// large pieces (a short sound whole), until the source is at its end and the
// output has played what it took; ended() comes once it has.
//
// No call waits on the sound system for more than 2 s (on Linux each answer
// waits half a second at most, and check() asks for up to four when the
// server came back), so a sound server that hangs costs an alert, never the
// caller's thread; and one that starts late, or restarts, is found by the
// next check().
//
// - Linux (audiooutput_unix.cpp) talks to PulseAudio through libpulse on a
//   main loop of its own that only the caller's thread runs, without blocking.
//   Qt's PulseAudio backend cannot be used here: it connects once per process
//   (a server that is missing then, or gone for more than three seconds, is
//   never found again) and waits without a bound for a new stream.
// - Windows (audiooutput_win.cpp) plays through Qt's QAudioSink (WASAPI),
//   which looks the devices up on every check.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Loads the sound system's library now, on the calling thread, for a
    // check() soon after to find loaded (Linux; where it is linked, nothing).
    // Any thread; never throws: a library that cannot load is check()'s to say.
    static void loadLibrary();
    // Connects to the sound system now, on the calling thread, for the next
    // check() of an output without a connection to take (Linux; elsewhere
    // nothing). Any thread; never throws, waits as long as a check() would.
    static void connectAhead();
    // Drops a connection made ahead that no check() took; none is made ahead
    // after this.
    static void dropAhead();

    // Looks for an output device that can play format, asking the sound system
    // again each time. Throws Error(Wording::noAudioDevice()) when there is
    // none, or a word on the format. A sound system that does
    // not answer in time passes: start() will say.
    void check(const AudioFormat& format);
    // The silence, in bytes of format, the source should give after the sound:
    // what the output may still hold when it has taken the source's last byte
    // and says it is done. 0 when it plays out what it holds before it ends.
    qint64 tailBytes(const AudioFormat& format) const;
    // Ends what was playing and starts a stream that pulls from source; returns
    // at once. Returns the sound system's error text, empty when it started.
    QString start(QIODevice* source, const AudioFormat& format);
    // Ends the stream at once, dropping what it holds.
    void stop();
    // True from start() until the stream ends.
    bool isActive() const;

signals:
    // The stream ended by itself: the source ran out and the output played
    // what it had (error empty), or the output failed.
    void ended(const QString& error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
