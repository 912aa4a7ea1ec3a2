#include "core/nativepath.h"

QString nativePath(const QString& path, QChar separator)
{
    // Where '/' is the separator, a '\' is part of a name and stays.
    QString shown = path;
    if (separator != u'/')
        shown.replace(u'/', separator);
    return shown;
}
