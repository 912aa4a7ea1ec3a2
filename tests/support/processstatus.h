#pragma once

// What this process holds, as Linux's /proc reports it: for tests that check
// nothing leaks and benchmarks that print memory.

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace ProcessStatus {

// A field of /proc/self/status in KiB (field: "VmRSS", "RssAnon"…); -1 where
// there is none.
inline long statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace ProcessStatus
