/*
 * Reads the monitor's settings through an IniFile the caller opens once and passes to the other
 * functions.
 */
#include "monitor/configfile.h"

#include "core/error.h"
#include "core/nativepath.h"
#include "core/wording.h"
#include "monitor/programfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ConfigFile {

IniFile open(const QString& directory)
{
    return IniFile(ProgramFiles::configPath(directory));
}

QString readFault(const IniFile& config)
{
    const QFileInfo info(config.fileName());
    if (!info.exists())
        return QString();
    // Actually opening the file is the test, and its failure supplies the system's reason for the
    // message; the destructor closes it.
    QFile file(config.fileName());
    if (file.open(QIODevice::ReadOnly))
        return QString();
    return Wording::configUnreadable(nativePath(config.fileName()), file.errorString());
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
    // A server of blanks alone counts as unset. Trimming serves only this test: the settings keep
    // the text as read, and an empty database or user passes.
    if (settings.server.trimmed().isEmpty())
        throw Error(Wording::noServer(nativePath(config.fileName())));
    return settings;
}

} // namespace ConfigFile
