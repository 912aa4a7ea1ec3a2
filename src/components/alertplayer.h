#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Plays one MP3 file asynchronously, with the open/play rules of the old
// media-player control: open closes what was open and starts at position 0;
// play rewinds only when the sound has reached its end and never restarts a
// sound that is still playing.
//
// libmpg123 decodes the file as the output asks for samples, and AudioOutput
// (platform/audiooutput.h) plays them: a short alert is handed over whole when
// it starts, a long sound in pieces of a second or two, so nothing wakes the
// thread many times a second while a sound plays and the file is never held
// in memory as a whole. A stream is open on the sound system only while a
// sound plays.
//
// Threading: everything happens in the thread that owns the player, which
// needs a running event loop to play. open(), play() and close() do their work
// and return without running that loop, so no timer or other handler of the
// caller runs inside them; playingChanged() and finished() arrive through the
// loop afterwards. The player starts no thread, and none of its calls waits on
// the sound system for more than 2 s (see AudioOutput): a hung sound server
// costs an alert (lastError), a late or restarted one is found by the next open().
class AlertPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AlertPlayer(QObject* parent = nullptr);
    ~AlertPlayer() override;

    void setFileName(const QString& fileName);

    // Closes what is open, then opens the file at its start and asks the sound
    // system afresh for an output. When the file cannot be read or decoded, or
    // no audio output device can play it, the player stays closed and open()
    // throws Error: the file's path with the file system's or the decoder's
    // own text, or a word on the audio output (Wording::noAudioDevice()).
    void open();
    // Stops what is playing and forgets the file; open() again to play.
    void close();
    bool isOpen() const;

    // Throws Error("No MCI device open") when not open. Starts playback (from
    // the start when the sound had played to its end) and returns at once; a
    // sound that is playing carries on. A failure to start, or of the output
    // while playing, is recorded in lastError(), not raised.
    void play();
    // True from a play() that started playback until the output has played the
    // sound out (finished() follows), or the output failed, or the player was
    // closed or re-opened. (An output that plays silence after the sound, see
    // AudioOutput::tailBytes, is done once it has taken the sound's last
    // sample.) A play() from that moment on plays the sound again from its start.
    bool isPlaying() const;
    QString lastError() const;

signals:
    // Playback started (true) or stopped: by close()/open(), or at the end.
    void playingChanged(bool playing);
    // The sound played to its end.
    void finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
