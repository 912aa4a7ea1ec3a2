#include "monitor/faultadvice.h"

#include "core/wording.h"
#include "monitor/requestdatabase.h"
#include "platform/driverhelp.h"

#include <QRegularExpression>

namespace {

bool holdsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

QString driverAdvice(const char* advice)
{
    return QString::fromUtf8(advice).arg(RequestDatabase::driverName);
}

} // namespace

QString FaultAdvice::forMessage(const QString& message)
{
    // Every text this matches names its fault near its start; the rest of a
    // long one is a setting's value, which must not cost a scan per poll.
    constexpr qsizetype reach = 400;
    const QString text = message.size() > 2 * reach ? message.left(reach) + u'\n' + message.right(reach) : message;

    // The driver. unixODBC says "Can't open lib '<library>'", with the name
    // asked for in place of the library when no driver has that name.
    static const QRegularExpression openLib(QStringLiteral("Can't open lib '([^']*)'"));
    const QRegularExpressionMatch library = openLib.match(text);
    if (library.hasMatch())
        return driverAdvice(library.captured(1) == RequestDatabase::driverName ? DriverHelp::missingDriverAdvice()
                                                                               : DriverHelp::unloadableDriverAdvice());
    if (text == Wording::odbcDriverMissing()
        || holdsAny(text, { "Data source name not found", "IM002", "no default driver specified" }))
        return driverAdvice(DriverHelp::missingDriverAdvice());
    if (holdsAny(text, { "Specified driver could not be loaded", "IM003", "could not be loaded due to system error" }))
        return driverAdvice(DriverHelp::unloadableDriverAdvice());

    // The server's answers (MariaDB and MySQL word them alike).
    if (holdsAny(text, { "Too many connections", "max_user_connections", "max_connections" }))
        return Wording::adviceTooManyConnections();
    if (holdsAny(text, { "Unknown database", "command denied to user" })
        || (holdsAny(text, { "Access denied for user" }) && holdsAny(text, { " to database " })))
        return Wording::adviceDatabaseUnknown();
    if (holdsAny(text, { "Access denied for user" }))
        return Wording::advicePasswordRefused();
    if (holdsAny(text, { "Unknown column", "doesn't exist" }))
        return Wording::adviceTableMissing();
    if (holdsAny(text,
            { "Can't connect to", "Unknown server host", "Unknown MySQL server host", "Lost connection",
                "server has gone away", "Connection refused", "Communication link failure", "timed out",
                "Connection timeout" }))
        return Wording::adviceServerUnreachable();

    // The sound.
    if (text == QLatin1String("No MCI device open"))
        return Wording::adviceSoundNotOpen();
    const QStringList unplayable
        = Wording::soundFileUnplayable(QStringLiteral("\n"), QStringLiteral("\n")).split(u'\n');
    if ((text.startsWith(unplayable.first()) && text.contains(unplayable.at(1))) || text == Wording::noAudioDevice()
        || text == Wording::soundSystemSilent() || text == Wording::audioDeviceNotOpened()
        || text == Wording::audioDeviceUnavailable() || text == Wording::audioFormatUnsupported())
        return Wording::adviceSoundUnplayable();

    // The old platform's words about 时间 and config.ini.
    if (text.endsWith(QLatin1String("' is not a valid integer value for Integer type"))
        || text == QLatin1String("Integer overflow") || text == QLatin1String("Range check error"))
        return Wording::adviceInterval();
    if (text.startsWith(QLatin1String("Unable to write to ")))
        return Wording::adviceConfigUnwritable();
    return QString();
}
