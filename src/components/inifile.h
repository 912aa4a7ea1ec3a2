#pragma once

#include <QString>

// An INI file read and written the way the Windows profile services do it:
// every call goes to the file (no cache), section and key names match without
// regard to case, the first match wins, values are trimmed of blanks and tabs
// and lose one pair of surrounding quotes, lines starting with ';' are comments.
// Writes change only the one line concerned. They replace the file in one step
// through a temporary file beside it, keeping its mode and owner (its security
// descriptor on Windows), or write it in place where the folder allows no new
// file; a failed write leaves the old bytes. A symbolic link is written through.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    QString fileName() const { return m_fileName; }

    // The stored value, or defaultValue when the file, section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Stores value under key, creating the file, section and key as needed.
    // Throws Error("Unable to write to <fileName>") when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString m_fileName;
};
