#pragma once

#include <QObject>
#include <QString>

// Plays one sound file asynchronously, with the open/play rules of the old
// media-player control: open closes what was open and starts at position 0;
// play rewinds only when the sound has reached its end and never restarts a
// sound that is still playing.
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
    void close();
    bool isOpen() const;

    // Throws Error("No MCI device open") when not open. Starts playback and
    // returns at once; a failure to start is recorded in lastError(), not raised.
    void play();
    bool isPlaying() const;
    QString lastError() const;

private:
    struct Private;
    Private* d;
};
