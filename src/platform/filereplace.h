#pragma once

#include <filesystem>

// Puts a freshly written file in the place of another in one step, so a reader
// sees either the old file or the new one, never a half-written one, and flushes
// what was written to the disk.
// One implementation per system: filereplace_win.cpp, filereplace_unix.cpp.
namespace FileReplace {

enum class Result {
    Replaced, // replacement is now target, on the disk
    WriteInPlace, // a new file would lose what target carries: write target itself
    Failed, // target as it was (or, if only the final flush failed, replaced)
};

// Moves replacement over target (both on the same volume) and flushes the
// folder. The new file keeps what protects the old one: on Unix its mode and
// owner, on Windows its security descriptor and attributes. A target with more
// than one hard link, or (Unix) whose owner or group this process may not give
// to a new file, or (Unix) that a file is mounted over, is not replaced:
// WriteInPlace. A missing target is created, with the mode a new file of this
// process gets (Unix: 0666 less the umask).
Result replace(const std::filesystem::path& replacement, const std::filesystem::path& target);

// Flushes what was written through the open file (a C runtime descriptor, as
// QFile::handle() gives) to the disk. False when the system reports an error.
bool flushToDisk(int descriptor);

} // namespace FileReplace
