#pragma once

#include <QObject>
#include <QString>

// Plays one sound file asynchronously, with the open/play rules of the old
// media-player control: open closes what was open and starts at position 0;
// play rewinds only when the sound has reached its end and never restarts a
// sound that is still playing.
//
// The media player itself lives in a thread of its own, so that open() can wait
// for the file to load without running the caller's event loop: no timer or
// other handler of the calling thread runs inside open(), play() or close().
class AlertPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AlertPlayer(QObject* parent = nullptr);
    ~AlertPlayer() override;

    void setFileName(const QString& fileName);
    QString fileName() const;

    // Closes what is open, then opens fileName(). Returns only when the file is
    // loaded; throws Error(<the multimedia system's error text>) when it cannot be
    // played (missing, unreadable, not decodable, no audio output device).
    void open();
    // Stops what is playing and forgets the file; open() again to play.
    void close();
    bool isOpen() const;

    // Throws Error("No MCI device open") when not open. Starts playback and
    // returns at once; a failure to start is recorded in lastError(), not raised.
    void play();
    // The playback state as last reported by the player thread (it follows
    // play() and the end of the sound once the caller's event loop has run).
    bool isPlaying() const;
    QString lastError() const;

signals:
    // Playback started (true) or stopped: by close()/open(), or at the end.
    void playingChanged(bool playing);
    // The sound played to its end.
    void finished();

private:
    struct Private;
    Private* d;
};
