// tavrix-preset: writes the desk settings an installer was given into
// config.ini next to it (Windows only; run by tavrix-setup.exe and the MSI
// package after they installed the files). Each option given with a value
// replaces that key; the file's other keys, comments and encoding stay.

#include "components/inifile.h"
#include "core/error.h"
#include "monitor/configfile.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <iostream>
#include <utility>
#include <vector>

namespace {

const char usage[] = "Usage: tavrix-preset [--server=HOST] [--database=NAME] [--user=NAME] [--interval=SECONDS]\n"
                     "\n"
                     "Writes the given settings into config.ini next to tavrix (服务器, 数据库, 用户, 时间); an\n"
                     "option with an empty value leaves its key as it is. Exit status: 0 when written,\n"
                     "1 when config.ini cannot be written, 2 on wrong use.\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const std::vector<std::pair<QString, QString>> options {
        { QStringLiteral("--server="), ConfigFile::serverKey },
        { QStringLiteral("--database="), ConfigFile::databaseKey },
        { QStringLiteral("--user="), ConfigFile::userKey },
        { QStringLiteral("--interval="), ConfigFile::intervalKey },
    };
    std::vector<std::pair<QString, QString>> values; // key, value
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("/?")) {
            std::cout << usage;
            return 0;
        }
        bool known = false;
        for (const auto& [option, key] : options) {
            if (argument.startsWith(option)) {
                known = true;
                const QString value = argument.mid(option.size()).trimmed();
                if (!value.isEmpty())
                    values.emplace_back(key, value);
            }
        }
        if (!known) {
            std::cerr << "tavrix-preset: unknown argument " << argument.toStdString() << "\n\n" << usage;
            return 2;
        }
    }
    for (const auto& [key, value] : values) {
        // The program takes whole seconds; anything else would stop every poll.
        if (key == ConfigFile::intervalKey
            && !QRegularExpression(QStringLiteral("^[0-9]{1,9}$")).match(value).hasMatch()) {
            std::cerr << "tavrix-preset: --interval takes whole seconds, not " << value.toStdString() << "\n";
            return 2;
        }
    }
    IniFile config = ConfigFile::open(QCoreApplication::applicationDirPath());
    try {
        for (const auto& [key, value] : values)
            config.writeString(ConfigFile::section, key, value);
    } catch (const Error& error) {
        std::cerr << "tavrix-preset: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
