#include "platform/filereplace.h"

#include <io.h>
#include <windows.h>

namespace FileReplace {

namespace {

// The number of names the file has; 0 when it cannot be opened.
DWORD linkCount(const std::filesystem::path& file)
{
    const HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return known ? information.nNumberOfLinks : 0;
}

} // namespace

Result replace(const std::filesystem::path& replacement, const std::filesystem::path& target)
{
    // ReplaceFileW gives the new file the old one's security descriptor,
    // attributes and owner; a plain move would leave it with the folder's.
    // NTFS journals the rename itself, so there is no folder to flush.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A new file would take only this one of the file's names.
        if (linkCount(target) > 1)
            return Result::WriteInPlace;
        return ReplaceFileW(
                   target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                != 0
            ? Result::Replaced
            : Result::Failed;
    }
    return MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
        ? Result::Replaced
        : Result::Failed;
}

bool flushToDisk(int descriptor)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

} // namespace FileReplace
