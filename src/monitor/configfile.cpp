#include "monitor/configfile.h"

#include "components/nativepath.h"
#include "monitor/programfiles.h"
#include "platform/error.h"

#include <QDir>

namespace ConfigFile {

IniFile open(const QString& directory)
{
    return IniFile(ProgramFiles::configPath(directory));
}

QString intervalText(const IniFile& config)
{
    return config.readString(section, intervalKey, QString());
}

RequestDatabase::Settings databaseSettings(const IniFile& config)
{
    RequestDatabase::Settings settings;
    settings.server = config.readString(section, serverKey, QString());
    settings.database = config.readString(section, databaseKey, QString());
    settings.user = config.readString(section, userKey, QString());
    if (settings.server.trimmed().isEmpty())
        throw Error(QStringLiteral("No database server is set: put its name or address under 服务器 in %1")
                        .arg(nativePath(config.fileName())));
    return settings;
}

} // namespace ConfigFile
