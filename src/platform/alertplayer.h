#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Plays one MP3 file asynchronously, with the open/play rules of the old
// media-player control: open closes what was open and starts at position 0;
// play rewinds only when the sound has reached its end and never restarts a
// sound that is still playing.
//
// libmpg123 decodes the file while it plays, a little ahead of the sound, and
// Qt's QAudioSink plays the samples; neither the file nor its samples are held
// in memory as a whole. Everything happens in the thread that owns the player:
// open(), play() and close() do their work and return without running that
// thread's event loop, so no timer or other handler of the caller runs inside
// them. playingChanged() and finished() are delivered through the event loop
// afterwards. While no sound plays, no stream is open on the sound system.
class AlertPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AlertPlayer(QObject* parent = nullptr);
    ~AlertPlayer() override;

    void setFileName(const QString& fileName);

    // Closes what is open, then opens the file at its start. Throws
    // Error(<the file system's, the decoder's or the audio output's text>)
    // when the file cannot be read or decoded or there is no audio output
    // device able to play it; the player is then closed.
    void open();
    // Stops what is playing and forgets the file; open() again to play.
    void close();
    bool isOpen() const;

    // Throws Error("No MCI device open") when not open. Starts playback (from
    // the start when the sound had played to its end) and returns at once; a
    // sound that is playing carries on. A failure to start is recorded in
    // lastError(), not raised.
    void play();
    // True from a play() that started playback until the sound has ended or
    // the player was closed or re-opened.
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
