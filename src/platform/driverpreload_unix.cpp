#include "platform/driverpreload.h"

#include <QByteArrayList>
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

namespace {

// The "Driver" attribute of the driver registered as name: its library.
QByteArray driverLibrary(SQLHENV env, const QByteArray& name)
{
    SQLCHAR description[512];
    SQLCHAR attributes[4096];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, description, sizeof description, &descriptionLength, attributes,
        sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (QByteArray(reinterpret_cast<const char*>(description)) != name)
            continue;
        // Pairs "key=value", each ended by a NUL (unixODBC may use ';').
        const int length = std::min<int>(attributesLength, sizeof attributes - 1);
        QByteArray list(reinterpret_cast<const char*>(attributes), length);
        list.replace(';', '\0');
        for (const QByteArray& pair : list.split('\0')) {
            if (pair.startsWith("Driver="))
                return pair.mid(7).trimmed();
        }
        return QByteArray();
    }
    return QByteArray();
}

} // namespace

void DriverPreload::load(const char* driverName)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const QByteArray library = driverLibrary(env, driverName);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // Kept: the driver manager's own load of the same file then only counts it.
    if (!library.isEmpty())
        dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
}

bool DriverPreload::connectsAhead()
{
    return true;
}
