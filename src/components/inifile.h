#pragma once

#include <QString>

// An INI file read and written the way the Windows profile services do it:
// every call goes to the file (no cache), section and key names match without
// regard to case, the first match wins, values are trimmed of blanks and tabs
// and lose one pair of surrounding quotes, lines starting with ';' are comments.
// Writes change only the one line concerned, and only in a file this process
// may write itself, whatever its folder allows. They replace the file in one
// step through a temporary file beside it, keeping its mode and owner (its
// security descriptor on Windows), or write it in place where a new file would
// not do (no room in the folder, other hard links, an owner that cannot be
// kept, a file mounted over it). A file the write creates gets the mode any
// new file gets (0666 less the umask), not the temporary file's. Either way a
// kill leaves the old settings or the new ones, a failed write leaves the old
// bytes, and a write is on the disk before it returns. A symbolic link is
// written through.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    QString fileName() const { return m_fileName; }

    // The stored value, or defaultValue when the file, section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Stores value under key, creating the file, section and key as needed.
    // Throws Error("Unable to write to <fileName>") when the file cannot be
    // written, and an Error naming the file, which is left as it was, when
    // section, key or value holds a line break (CR or LF). Paths in messages
    // have the system's separators.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString m_fileName;
};
