#include "platform/filereplace.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplace {

bool replace(const std::filesystem::path& replacement, const std::filesystem::path& target)
{
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        if (::chmod(replacement.c_str(), old.st_mode & 07777) != 0)
            return false;
        // Only a privileged process may give a file away; anyone else keeps
        // their own file, which they could write before as well.
        if (::chown(replacement.c_str(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
            return false;
    }
    return std::rename(replacement.c_str(), target.c_str()) == 0;
}

} // namespace FileReplace
