#pragma once

// The fixture files under tests/fixtures, and the bytes of a file a test wrote.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace FixtureFiles {

// tests/fixtures/<folder>/<name>.
inline QString path(const QString& folder, const QString& name)
{
    return QStringLiteral(FIXTURES_DIR "/") + folder + u'/' + name;
}

// The file's bytes; "<unreadable>", which no fixture holds, when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace FixtureFiles
