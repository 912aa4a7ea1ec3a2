#include "monitor/requestdatabase.h"

#include "core/error.h"
#include "core/wording.h"

namespace RequestDatabase {

// How the two drivers read a connection string: MySQL Connector/ODBC 5.3 on
// the desks, MariaDB Connector/ODBC 3.1 here.
//
// - A keyword ends at the first "=", so a later "=" is part of the value.
// - A value that does not begin with "{" ends at the first ";"; a "}", or a
//   "{" further in, is a plain character there.
// - A value that begins with "{" is braced. The 5.3 driver ends it at its
//   first "}" and has no way to write a "}" inside; MariaDB's reads "}}" as one
//   "}". So a value that needs braces and holds "}" cannot reach the 5.3
//   driver whole.
// - Spaces: the 5.3 driver skips them before a value and drops them after a
//   plain one, but keeps those inside braces. MariaDB's skips blanks before it
//   looks for the "{", and trims every value once its braces are gone, braced
//   or not. It judges the UTF-8 text byte by byte, so only ASCII blanks go;
//   U+00A0, U+3000 and the like (bytes of 0x80 and above) stay.
// - Both read the text only up to its first NUL.

bool isDroppedBlank(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

namespace {

// Whether a driver would misread the value standing as it is.
bool needsBraces(const QString& value)
{
    if (value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' ')))
        return true;
    for (const QChar c : value) {
        if (!isDroppedBlank(c))
            return c == QLatin1Char('{');
    }
    return false;
}

QString connectionValue(const QString& value)
{
    return needsBraces(value) ? QLatin1Char('{') + value + QLatin1Char('}') : value;
}

QString blankName(QChar c)
{
    switch (c.unicode()) {
    case ' ':
        return Wording::space();
    case '\t':
        return Wording::tab();
    case '\n':
        return Wording::lineFeed();
    case '\v':
        return Wording::verticalTab();
    case '\f':
        return Wording::formFeed();
    default:
        return Wording::carriageReturn();
    }
}

} // namespace

QString unsendable(const QString& value)
{
    if (value.contains(QChar(u'\0')))
        return Wording::holdsNul();
    if (!value.contains(QLatin1Char('}')) || !needsBraces(value))
        return QString();
    if (value.contains(QLatin1Char(';')))
        return Wording::braceWithSemicolon();
    if (value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' ')))
        return Wording::braceWithOuterSpace();
    return Wording::bracedFromStart();
}

QString passwordFault(const QString& password)
{
    const QString fault = unsendable(password);
    if (!fault.isEmpty() || password.isEmpty())
        return fault;
    for (const QChar end : { password.front(), password.back() }) {
        if (isDroppedBlank(end))
            return Wording::blankAtEnd(blankName(end));
    }
    return QString();
}

QString connectionString(const Settings& settings)
{
    const struct
    {
        const QString& value;
        QString name;
    } values[] = { { settings.server, Wording::serverSetting() }, { settings.database, Wording::databaseSetting() },
        { settings.user, Wording::userSetting() }, { settings.password, Wording::databasePassword() } };
    for (const auto& [value, name] : values) {
        const QString fault = unsendable(value);
        if (!fault.isEmpty())
            throw Error(Wording::unsendableSetting(name, fault));
    }
    return QStringLiteral("Driver={") + driverName + QStringLiteral("};Server=") + connectionValue(settings.server)
        + QStringLiteral(";Port=") + QStringLiteral("3306") + QStringLiteral(";Database=")
        + connectionValue(settings.database) + QStringLiteral(";User=") + connectionValue(settings.user) + u';'
        + passwordField(settings.password) + QStringLiteral(";Option=3;CHARSET=GBK;");
}

QString passwordField(const QString& password)
{
    return QStringLiteral("Password=") + connectionValue(password);
}

QString statusLiteral(const QString& status)
{
    QString escaped = status;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString waitingCountSql()
{
    return QStringLiteral("select * from tavrix where static =") + statusLiteral(waitingStatus);
}

QString acceptedListSql()
{
    return QStringLiteral("select danwei as 单位,name as 姓名,tel as 电话,static as 状态,addtime as 报修时间,"
                          "jiedantime as 接单时间,fuwuren as 服务人,conten as 内容 from tavrix where static =")
        + statusLiteral(acceptedStatus);
}

QString waitingListSql()
{
    return QStringLiteral("select danwei as 单位,name as 姓名,tel as 电话,static as 状态,addtime as 报修时间, "
                          "conten as 内容 from tavrix where static =")
        + statusLiteral(waitingStatus);
}

} // namespace RequestDatabase
