#include "platform/filereplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplace {

namespace {

// A rename is on the disk only once the folder holding the name is.
bool flushFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return flushed;
}

// The mode bits a new file is made without. Linux shows them in
// /proc/self/status; elsewhere umask() tells them only by setting them, so
// they are put straight back.
mode_t creationMask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

Result replace(const std::filesystem::path& replacement, const std::filesystem::path& target)
{
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        // A new file would take only this one of the file's names.
        if (old.st_nlink > 1)
            return Result::WriteInPlace;
        if (::chmod(replacement.c_str(), old.st_mode & 07777) != 0)
            return Result::Failed;
        // Only a privileged process may give a file away; anyone else writes
        // the file itself, so it stays with its owner and group.
        if (::chown(replacement.c_str(), old.st_uid, old.st_gid) != 0)
            return errno == EPERM ? Result::WriteInPlace : Result::Failed;
    } else if (errno == ENOENT) {
        // The temporary file was made for its writer alone (0600); a new
        // settings file gets the mode any new file of this user gets.
        if (::chmod(replacement.c_str(), 0666 & ~creationMask()) != 0)
            return Result::Failed;
    }
    if (std::rename(replacement.c_str(), target.c_str()) != 0)
        // EBUSY: a file is mounted over target (a managed config.ini bound
        // into place), which can be written but not replaced.
        return errno == EBUSY ? Result::WriteInPlace : Result::Failed;
    return flushFolder(target.parent_path()) ? Result::Replaced : Result::Failed;
}

bool flushToDisk(int descriptor)
{
    return ::fsync(descriptor) == 0;
}

} // namespace FileReplace
