#include "platform/filereplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
    }
    if (std::rename(replacement.c_str(), target.c_str()) != 0)
        return Result::Failed;
    return flushFolder(target.parent_path()) ? Result::Replaced : Result::Failed;
}

bool flushToDisk(int descriptor)
{
    return ::fsync(descriptor) == 0;
}

} // namespace FileReplace
