#include "components/safesave.h"

#include "platform/filereplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>

namespace {

// The file a write goes to: the end of a chain of symbolic links, so that a
// linked config.ini is written through its link and the link stays a link.
QString writeTarget(const QString& fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; info.isSymLink() && depth < 40; ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// Writes over the file's own bytes, for a file that has to keep its identity
// (its folder allows no new file, it has other names, its owner cannot be
// given to a new one, or a file is mounted over it). A kill at any moment leaves the old settings or the new
// ones: the new bytes go in with one write, padded with blank lines (which no
// reader sees) up to the old length, and only then is the file cut to size.
// The old bytes go back when the write fails half-way. filler: a line break in
// the file's encoding.
bool writeInPlace(const QString& fileName, const QByteArray& bytes, const QByteArray& filler)
{
    QFile file(fileName);
    // Unbuffered: one write call for the whole text, and a failed write must
    // not leave bytes queued for the next one. No truncation before the new
    // bytes are in, and no file made here.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
    const QByteArray old = file.readAll();
    QByteArray padded = bytes;
    while (padded.size() < old.size())
        padded += filler;
    padded.truncate(std::max(bytes.size(), old.size()));
    if (file.seek(0) && file.write(padded) == padded.size() && FileReplace::flushToDisk(file.handle())
        && file.resize(bytes.size()) && FileReplace::flushToDisk(file.handle()))
        return true;
    file.unsetError();
    if (file.seek(0))
        file.write(old);
    file.resize(old.size());
    FileReplace::flushToDisk(file.handle());
    return false;
}

// Temporary files of a save are named after the file: "config.ini.1a2B3c.tmp".
QString temporaryPattern(const QString& target)
{
    return target + QStringLiteral(".XXXXXX.tmp");
}

// Removes the temporary files a save that was killed before its rename left
// beside the file.
void removeLeftovers(const QString& target)
{
    const QFileInfo info(target);
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}\\.tmp")));
    const QDir folder = info.dir();
    const QStringList candidates
        = folder.entryList({ info.fileName() + QStringLiteral(".*.tmp") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& candidate : candidates) {
        if (name.match(candidate).hasMatch())
            QFile::remove(folder.filePath(candidate));
    }
}

} // namespace

namespace SafeSave {

// A temporary file next to the file, put in its place in one step (a crash or
// a full disk leaves the previous file as it was), or the file itself where a
// new file will not do.
bool save(const QString& fileName, const QByteArray& bytes, const QByteArray& filler)
{
    const QString target = writeTarget(fileName);
    removeLeftovers(target);
    QString replacement;
    {
        QTemporaryFile temporary(temporaryPattern(target));
        if (!temporary.open())
            return writeInPlace(target, bytes, filler);
        if (temporary.write(bytes) != bytes.size() || !temporary.flush()
            || !FileReplace::flushToDisk(temporary.handle()))
            return false;
        temporary.setAutoRemove(false);
        replacement = temporary.fileName();
    } // QTemporaryFile::close() keeps the file open; only its end closes it, and Windows moves no open file
    switch (FileReplace::replace(replacement.toStdU16String(), target.toStdU16String())) {
    case FileReplace::Result::Replaced:
        return true; // it is the file now
    case FileReplace::Result::WriteInPlace:
        QFile::remove(replacement);
        return writeInPlace(target, bytes, filler);
    case FileReplace::Result::Failed:
        break;
    }
    QFile::remove(replacement);
    return false;
}

} // namespace SafeSave
