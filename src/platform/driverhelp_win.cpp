#include "platform/driverhelp.h"

// tavrix is a 64-bit program: only a 64-bit driver, registered in the 64-bit
// half of the registry, is found by it. MySQL Connector/ODBC 5.3 is built
// with Visual C++ 2013 and loads only where its runtime (msvcr120.dll) is
// installed; without it the driver manager reports IM003 with system error
// 126, and for a 32-bit driver DLL with system error 193.
const char* DriverHelp::missingDriverAdvice()
{
    return "本机没有为 64 位程序注册 ODBC 驱动“%1”。请管理员安装 64 位的 MySQL Connector/ODBC 5.3"
           "(以及它的安装程序要求的 Visual C++ 2013 运行库 x64)。安装后,64 位“ODBC 数据源”工具"
           "(C:\\Windows\\System32\\odbcad32.exe)的“驱动程序”页应列出“%1”;只装了 32 位驱动时 tavrix 找不到它。";
}

const char* DriverHelp::unloadableDriverAdvice()
{
    return "ODBC 驱动“%1”已注册,但无法加载。最常见的原因是缺少它需要的 Visual C++ 2013 运行库"
           "(系统错误 126);系统错误 193 表示注册的是 32 位的驱动文件。请管理员安装 64 位的"
           "“Visual C++ Redistributable for Visual Studio 2013”(x64),或重新安装 64 位的 MySQL Connector/ODBC 5.3。";
}

const char* DriverHelp::onlineRule()
{
    return "";
}

const char* DriverHelp::soundOutputHint()
{
    return "";
}
