#pragma once

#include <QChar>
#include <QDir>
#include <QString>

// A path as messages show it: with the system's own separator, '\' on Windows
// and '/' elsewhere, as QDir::toNativeSeparators gives it on that system.
// separator: the system's; another system's shows the text that system shows.
QString nativePath(const QString& path, QChar separator = QDir::separator());
