#include "monitor/requestdatabase.h"

namespace RequestDatabase {

QString connectionValue(const QString& value)
{
    const bool needsBraces = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
        || value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('='))
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needsBraces)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

bool passwordSurvivesConnectionString(const QString& password)
{
    return password.isEmpty() || (!password.front().isSpace() && !password.back().isSpace());
}

QString connectionString(const Settings& settings)
{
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
