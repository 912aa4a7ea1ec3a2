#include "monitor/requestdatabase.h"

#include "platform/error.h"
#include "platform/wording.h"

namespace RequestDatabase {

// How the two drivers read a connection string. MySQL Connector/ODBC 5.3 on
// the desks: ds_from_kvpair() in util/installer.c. MariaDB Connector/ODBC 3.1
// here: MADB_ParseConnString() in ma_dsn.c, trim() in ma_common.c.
//
// - A keyword ends at the first "=" (5.3: split= sqlwcharchr(attrs, '=');
//   MariaDB: Value= strchr(Key, '=')), so a later "=" is part of the value.
// - A value that does not begin with "{" ends at the first ";" (5.3: end=
//   sqlwcharchr(attrs, delim); MariaDB: p= strchr(Value, Delimiter)); "}" and a
//   "{" further in are plain characters there.
// - A value that begins with "{" is braced. 5.3 ends it at its first "}"
//   (end= sqlwcharchr(attrs, '}')), with no way to write a "}" inside; MariaDB
//   reads "}}" as "}" (if (*(p + 1) == '}')). So a value that needs braces and
//   holds "}" cannot reach the 5.3 driver whole.
// - Spaces: 5.3 skips them before a value (while (*(++split) == ' ')) and drops
//   them after a plain one (while (... split[len] == ' ' && split[len+1] != '}')),
//   but keeps them inside braces. MariaDB skips blanks before the "{" test
//   (Value= ltrim(Value)) and trims every value after unbracing
//   (Value= trim(Value), "we should not trim enclosed in braces"), braced or not.
//   Its trim tests iswspace() on the bytes of UTF-8 text: only ASCII blanks go;
//   U+00A0, U+3000 and the like (bytes of 0x80 and above) stay.
// - Both read the text up to its first NUL (5.3: while (*attrs); MariaDB: C
//   strings throughout).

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
    return QStringLiteral("Driver={MySQL ODBC 5.3 UNICODE Driver};Server=") + connectionValue(settings.server)
        + QStringLiteral(";Port=") + QStringLiteral("3306") + QStringLiteral(";Database=")
        + connectionValue(settings.database) + QStringLiteral(";User=") + connectionValue(settings.user)
        + QStringLiteral(";Password=") + connectionValue(settings.password) + QStringLiteral(";Option=3;CHARSET=GBK;");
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
