#pragma once

#include "components/inifile.h"
#include "monitor/requestdatabase.h"

#include <QString>

// config.ini next to the executable: section "参数" holds every key.
namespace ConfigFile {

inline const QString section = QStringLiteral("参数");
inline const QString intervalKey = QStringLiteral("时间");
inline const QString serverKey = QStringLiteral("服务器");
inline const QString databaseKey = QStringLiteral("数据库");
inline const QString userKey = QStringLiteral("用户");

// directory: the executable's directory, without a trailing separator.
// Opening never fails and never creates the file.
IniFile open(const QString& directory);

// Why the file cannot be read, as a sentence naming it (Wording::configUnreadable);
// empty when it can be, or when there is none: a missing file reads as one
// without keys, and an unreadable one reads the same way, every key empty.
QString readFault(const IniFile& config);

// The poll interval 时间 as it stands, empty when the file or the key is missing.
QString intervalText(const IniFile& config);

// The connection settings under 服务器, 数据库 and 用户, as they stand; the
// password is not kept here. Throws Error naming the file when no server is
// set: the driver would quietly connect to this machine instead.
RequestDatabase::Settings databaseSettings(const IniFile& config);

} // namespace ConfigFile
