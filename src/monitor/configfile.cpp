#include "monitor/configfile.h"

#include <QDir>

namespace ConfigFile {

IniFile open(const QString& directory)
{
    return IniFile(QDir(directory).filePath(QStringLiteral("config.ini")));
}

} // namespace ConfigFile
