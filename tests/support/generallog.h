#pragma once

// Reads MariaDB's general query log: what each connection sent, in order.

#include "platform/gbk.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace GeneralLog {

// The log's size now, to read only what comes after it.
inline qint64 size(const QString& path)
{
    return QFile(path).size();
}

// Per connection (by the server's thread id, in order of connecting) the
// entries logged after offset, each as "<kind>\t<text>" ("Connect", "Query",
// "Quit"...), for connections that logged in after offset as user.
inline QList<QStringList> sessionsSince(const QString& path, qint64 offset, const QString& user)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    // The server logs each statement in its connection's character set: GBK.
    const QString log = Gbk::decode(file.readAll());
    // "[yymmdd hh:mm:ss]\t<thread> <kind>\t<text>"; a statement may go on over
    // several lines, which then carry no header.
    const QRegularExpression entry(QStringLiteral(R"(^(?:\d{6}\s+[\d:]+)?\s+(\d+)\s+(\w+)\t?(.*)$)"));
    QMap<QString, int> sessionOf;
    QList<QStringList> sessions;
    int current = -1;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch()) {
            if (current >= 0 && !sessions[current].isEmpty() && !line.isEmpty())
                sessions[current].last() += QLatin1Char('\n') + line;
            continue;
        }
        const QString thread = match.captured(1);
        const QString kind = match.captured(2);
        const QString text = match.captured(3).trimmed();
        if (kind == QLatin1String("Connect") && text.startsWith(user + QLatin1Char('@'))) {
            sessionOf[thread] = int(sessions.size());
            sessions.append(QStringList());
        }
        current = sessionOf.value(thread, -1);
        if (current >= 0)
            sessions[current] << kind + QLatin1Char('\t') + text;
    }
    return sessions;
}

} // namespace GeneralLog
