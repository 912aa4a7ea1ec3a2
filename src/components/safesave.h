#pragma once

#include <QByteArray>
#include <QString>

// Writing a whole small file so that a crash, a kill or a full disk leaves the
// old bytes or the new ones, never a mix, and what was written is on the disk
// when the call returns. A temporary file beside it is put in its place in one
// step (platform/filereplace.h keeps the file's mode and owner, or its security
// descriptor); where a new file would lose what the old one carries (its owner,
// other hard links, a file mounted over it) or the folder takes no new file,
// the file itself is written over in a way a kill cannot cut in half.
//
// QSaveFile is not enough: its rename gives the file a new identity, so an
// owner this process cannot give, other hard links and a file mounted over it
// are lost (or the rename fails), and its fallback for a folder that takes no
// new file (setDirectWriteFallback) writes in place with nothing to keep a
// kill half-way from leaving half a file.
namespace SafeSave {

// Writes bytes as the whole of fileName, through a chain of symbolic links to
// the file at its end; leftovers of a save killed before its rename go.
// filler: a line break in the file's encoding, which pads an in-place write
// (blank lines no reader sees). False when the file could not be written; it
// then holds its old bytes.
bool save(const QString& fileName, const QByteArray& bytes, const QByteArray& filler);

} // namespace SafeSave
