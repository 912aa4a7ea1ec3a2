#include "monitor/configfile.h"

#include <QDir>

namespace ConfigFile {

QString path(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("config.ini"));
}

IniFile open(const QString& directory)
{
    return IniFile(path(directory));
}

} // namespace ConfigFile
