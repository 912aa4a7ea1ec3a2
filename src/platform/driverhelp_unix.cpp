/*
 * Fixed Linux advice for driver, network and sound failures, returned as string literals that
 * callers must not free.
 */
#include "platform/driverhelp.h"

const char* DriverHelp::missingDriverAdvice()
{
    return "本机没有注册 ODBC 驱动“%1”(odbcinst -q -d 列出已注册的驱动)。请管理员重新安装 tavrix 软件包,"
           "或按 README 把 MariaDB 的 Connector/ODBC 注册为这个名称。";
}

const char* DriverHelp::unloadableDriverAdvice()
{
    // "%1" stands twice here, so filling in only the first would leave a bare mark.
    return "ODBC 驱动“%1”已注册,但它的库文件无法加载。请管理员重新安装驱动的软件包(odbc-mariadb),"
           "或改正 odbcinst.ini 中“%1”的 Driver 一行(odbcinst -j 显示是哪个文件),让它指向驱动的库文件。";
}

const char* DriverHelp::onlineRule()
{
    return "(Linux 上:NetworkManager 运行时以它为准,否则要有一个已启用并有地址的网络接口,回环接口不算。)";
}

const char* DriverHelp::soundOutputHint()
{
    return "(Linux 上:pactl info 应能回答。)";
}
