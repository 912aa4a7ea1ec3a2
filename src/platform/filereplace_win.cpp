#include "platform/filereplace.h"

#include <windows.h>

namespace FileReplace {

bool replace(const std::filesystem::path& replacement, const std::filesystem::path& target)
{
    // ReplaceFileW gives the new file the old one's security descriptor,
    // attributes and owner; a plain move would leave it with the folder's.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        return ReplaceFileW(
                   target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
            != 0;
    return MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace FileReplace
