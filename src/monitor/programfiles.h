#pragma once

#include <QDir>
#include <QString>

// The files the program finds next to its executable. directory: the
// executable's directory, without a trailing separator.
namespace ProgramFiles {

inline QString configPath(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("config.ini"));
}

inline QString soundPath(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("tishi.mp3"));
}

} // namespace ProgramFiles
