#pragma once

#include <QString>

// Every message of the program's own that a desk user can read: in the error
// report, in the status line "列表未更新:…", in the tray hint, and what
// tavrix-password says. They are Chinese, as the rest of the desk is, and kept
// together here so one file shows all of them.
//
// Not here, on purpose: the fixed texts of the window and the dialogs
// (captions, the headline, "报修提示", "保存成功,需要重启生效!"), the messages
// the old platform gave and the program keeps word for word ("Integer
// overflow", "Range check error", "'%s' is not a valid integer value for
// Integer type", "No MCI device open", "Unable to write to %s", "Missing
// Connection or ConnectionString"), and what comes from elsewhere as it is:
// the database driver's messages, the file system's and the sound libraries'.
//
// The messages carry no full stop at their end: the error report adds its own
// "." to a message ending in a Chinese character, and "。." would read badly.
// Inside a message, sentences end with "。".
namespace Wording {

// The credential store (the keyring on Linux, the Credential Manager on Windows).

inline QString passwordMissing()
{
    return QStringLiteral("没有保存数据库密码。请用 tavrix-password 保存");
}

inline QString keyringLocked()
{
    return QStringLiteral("密钥环已锁定,无法读取数据库密码。请解锁密钥环后重试");
}

inline QString noDefaultKeyring()
{
    return QStringLiteral("密钥环服务没有默认密钥环(登录密钥环从未创建),所以其中没有数据库密码,也无法保存密码。"
                          "请创建并解锁登录密钥环(例如在“密码和密钥”中),再用 tavrix-password 保存密码");
}

inline QString keyringDenied()
{
    return QStringLiteral("保存数据库密码的密钥环已锁定或拒绝访问。请解锁后重试");
}

// While the first password of the run has not come from the store yet.
inline QString passwordPending()
{
    return QStringLiteral("数据库密码尚未读到:正在等待凭据存储(密钥环)回答。"
                          "如果出现解锁密钥环的提示,请输入密钥环的密码解锁");
}

// detail: the keyring service's own words.
inline QString keyringUnreachable(const QString& detail)
{
    return QStringLiteral("无法访问凭据存储(%1)。请确认密钥环服务正在运行,然后重试").arg(detail);
}

inline QString keyringSilent(int seconds)
{
    return QStringLiteral("凭据存储在 %1 秒内没有应答。如果密钥环要求输入它的密码,请解锁后重试").arg(seconds);
}

inline QString keyringWriteFailed(const QString& detail)
{
    return QStringLiteral("无法保存数据库密码(%1)。请确认密钥环服务正在运行且已解锁,然后重试").arg(detail);
}

inline QString keyringDeleteFailed(const QString& detail)
{
    return QStringLiteral("无法删除数据库密码(%1)。请确认密钥环服务正在运行且已解锁,然后重试").arg(detail);
}

// Where tavrix-password.exe is, after a message about the password. folder:
// the programs' folder as the system writes it.
inline QString passwordToolPlace(const QString& folder)
{
    return QStringLiteral("\n(tavrix-password.exe 在 %1 中,请在命令提示符中运行它。)").arg(folder);
}

// detail: the Credential Manager's own words.
inline QString credentialManagerUnreachable(const QString& detail)
{
    return QStringLiteral("无法访问凭据存储(%1)。请确认 Credential Manager 服务正在运行,然后重试").arg(detail);
}

inline QString credentialManagerWriteFailed(const QString& detail)
{
    return QStringLiteral("无法保存数据库密码(%1)").arg(detail);
}

inline QString credentialManagerDeleteFailed(const QString& detail)
{
    return QStringLiteral("无法删除数据库密码(%1)").arg(detail);
}

// The sound output.

// path: tishi.mp3's path as the system writes it; detail: the decoder's own words.
inline QString soundFileUnplayable(const QString& path, const QString& detail)
{
    return QStringLiteral("提示音文件 %1 无法播放:%2").arg(path, detail);
}

inline QString noAudioDevice()
{
    return QStringLiteral("没有可用的音频输出设备");
}

// The sound system's library could not be loaded; detail is the loader's own text.
inline QString soundLibraryMissing(const QString& detail)
{
    return QStringLiteral("无法加载声音系统的库(%1)").arg(detail);
}

inline QString soundSystemSilent()
{
    return QStringLiteral("声音系统没有应答");
}

inline QString audioDeviceNotOpened()
{
    return QStringLiteral("无法打开音频输出设备");
}

inline QString audioWriteFailed()
{
    return QStringLiteral("写入音频输出设备失败");
}

inline QString audioUnderrun()
{
    return QStringLiteral("音频输出的数据中断了");
}

inline QString audioDeviceUnavailable()
{
    return QStringLiteral("音频输出设备不可用");
}

inline QString audioFormatUnsupported()
{
    return QStringLiteral("音频输出设备无法播放这个声音的格式");
}

// The connection settings and the database connection.

// path: config.ini's path as the system writes it; detail: the file system's reason.
inline QString configUnreadable(const QString& path, const QString& detail)
{
    return QStringLiteral("无法读取配置文件 %1:%2").arg(path, detail);
}

// path: config.ini's path as the system writes it.
inline QString noServer(const QString& path)
{
    return QStringLiteral("没有设置数据库服务器:请在 %1 的“服务器”一项填写它的名称或地址").arg(path);
}

inline QString settingWithLineBreak(const QString& path)
{
    return QStringLiteral("设置中不能有换行符;%1 没有被写入").arg(path);
}

inline QString odbcDriverMissing()
{
    return QStringLiteral("没有安装 ODBC 数据库驱动");
}

// The set-up of a connection (network, login, first statements) outlasted its
// bound of seconds; the driver's own limits only bound each wait on the network.
inline QString connectTimedOut(int seconds)
{
    return QStringLiteral("连接数据库超时:%1 秒内没有完成连接和登录。网络或数据库服务器太慢或没有响应").arg(seconds);
}

inline QString noConnectionString()
{
    return QStringLiteral("数据库连接还没有连接字符串");
}

inline QString rowNotFetched()
{
    return QStringLiteral("无法读取数据行");
}

inline QString waitingListHasNoQuery()
{
    return QStringLiteral("等待列表还没有查询");
}

// What keeps a value from reaching the driver intact. name: one of the four
// below; fault: one of the faults below.
inline QString unsendableSetting(const QString& name, const QString& fault)
{
    return QStringLiteral("%1%2,所以无法连接数据库服务器").arg(name, fault);
}

inline QString serverSetting()
{
    return QStringLiteral("“服务器”设置");
}

inline QString databaseSetting()
{
    return QStringLiteral("“数据库”设置");
}

inline QString userSetting()
{
    return QStringLiteral("“用户”设置");
}

inline QString databasePassword()
{
    return QStringLiteral("数据库密码");
}

inline QString holdsNul()
{
    return QStringLiteral("含有 NUL 字符(U+0000):数据库驱动读取值时到它为止");
}

inline QString braceWithSemicolon()
{
    return QStringLiteral("同时含有“}”和“;”:MySQL ODBC 5.3 驱动在第一个“}”处结束用花括号括起的值");
}

inline QString braceWithOuterSpace()
{
    return QStringLiteral("含有“}”并以空格开头或结尾:MySQL ODBC 5.3 驱动在第一个“}”处结束用花括号括起的值");
}

inline QString bracedFromStart()
{
    return QStringLiteral("以“{”开头并含有“}”:MySQL ODBC 5.3 驱动在第一个“}”处结束用花括号括起的值");
}

// blank: one of the blank names below.
inline QString blankAtEnd(const QString& blank)
{
    return QStringLiteral("以空白字符(%1)开头或结尾,数据库驱动会丢掉它").arg(blank);
}

inline QString space()
{
    return QStringLiteral("空格");
}

inline QString tab()
{
    return QStringLiteral("制表符");
}

inline QString lineFeed()
{
    return QStringLiteral("换行符");
}

inline QString verticalTab()
{
    return QStringLiteral("垂直制表符");
}

inline QString formFeed()
{
    return QStringLiteral("换页符");
}

inline QString carriageReturn()
{
    return QStringLiteral("回车符");
}

// Whether the machine is online.

// detail: the system's reason, as it gives it.
inline QString networkProbeFailed(const QString& detail)
{
    return QStringLiteral("无法查询本机是否联网(%1),本次没有刷新。下一次刷新时会再查询").arg(detail);
}

// The detail when NetworkManager runs but gave no answer within waitMs.
inline QString networkManagerSilent(int waitMs)
{
    return QStringLiteral("NetworkManager 在 %1 毫秒内没有回答").arg(waitMs);
}

// Start-up with too few file descriptors. limit: how many the process may
// open; needed: how many it needs at least.
inline QString tooFewDescriptors(long long limit, long long needed)
{
    return QStringLiteral("tavrix 无法启动:本进程最多只能打开 %1 个文件(包括网络连接),至少需要 %2 个。"
                          "请提高打开文件数的限制(ulimit -n)后再启动它")
        .arg(limit)
        .arg(needed);
}

// The window's note that the lists are out of date.

// since: when refreshing began to fail; reason: the failure's message.
inline QString listsOutOfDate(const QString& since, const QString& reason)
{
    return QStringLiteral("列表未更新:自 %1 起刷新失败。%2").arg(since, reason);
}

// The line the tray hint gets below its own text.
inline QString listsOutOfDateHint(const QString& reason)
{
    return QStringLiteral("列表未更新:") + reason;
}

// A second start whose running copy did not answer.
inline QString runningCopyNotAnswering()
{
    return QStringLiteral("tavrix 已在运行,但没有响应。\n\n"
                          "它可能正忙于连接数据库,空闲后会自行显示窗口,请稍候。"
                          "如果一直没有出现,请结束正在运行的 tavrix(或注销后重新登录),然后再启动它");
}

// tavrix-password.

inline QString passwordUsage()
{
    return QStringLiteral("用法:tavrix-password [set] [--allow-empty]\n"
                          "      tavrix-password --delete\n"
                          "      tavrix-password --help   (或 /?)\n"
                          "\n"
                          "把 tavrix 的数据库密码保存到当前用户的凭据存储(服务“tavrix”,键“database”),\n"
                          "替换已保存的密码;或者删除它。\n"
                          "\n"
                          "在终端上,密码要输入两次,输入时不显示。否则密码是标准输入的第一行:UTF-8,\n"
                          "在 Windows 上也可以是控制台代码页的文字(例如中文系统的 GBK)。\n"
                          "无法识别为文字的输入不会保存。\n"
                          "空密码不会保存,除非加上 --allow-empty(数据库用户确实没有密码时)。\n"
                          "密码不能以空白字符(空格、制表符、换行符、垂直制表符、换页符、回车符)开头或结尾:\n"
                          "数据库驱动会丢掉它们。也不能同时含有“}”和“;”,或以“{”开头并含有“}”:\n"
                          "MySQL ODBC 5.3 驱动在第一个“}”处结束这样的值。\n"
                          "\n"
                          "退出状态:0 表示成功,1 表示什么也没有保存或删除,2 表示用法错误。\n");
}

inline QString passwordPrompt()
{
    return QStringLiteral("数据库密码:");
}

inline QString passwordPromptAgain()
{
    return QStringLiteral("再输入一次:");
}

inline QString noPasswordTyped()
{
    return QStringLiteral("没有输入密码;什么也没有保存");
}

inline QString passwordsDiffer()
{
    return QStringLiteral("两次输入的密码不同;什么也没有保存");
}

inline QString noPasswordOnInput()
{
    return QStringLiteral("标准输入中没有密码;什么也没有保存");
}

inline QString passwordNotText()
{
    return QStringLiteral("输入的密码无法识别为文字(既不是 UTF-8,也不是本机控制台的编码);什么也没有保存");
}

inline QString emptyPasswordRefused()
{
    return QStringLiteral("密码是空的;什么也没有保存。数据库用户确实没有密码时,请用 tavrix-password set --allow-empty");
}

// fault: one of the faults above.
inline QString passwordRefused(const QString& fault)
{
    return QStringLiteral("密码%1,用它永远无法登录;什么也没有保存").arg(fault);
}

inline QString passwordStored()
{
    return QStringLiteral("数据库密码已保存");
}

inline QString passwordRemoved()
{
    return QStringLiteral("现在没有保存数据库密码");
}

// argument: what was given.
inline QString unknownArgument(const QString& argument)
{
    return QStringLiteral("未知的参数“%1”").arg(argument);
}

// What a desk user can do about a failure, shown beside its own text (which
// stays as it is, for the administrator): under the error report's message and
// in the status line. Each is whole sentences, ending in "。".

inline QString adviceServerUnreachable()
{
    return QStringLiteral("无法连接到数据库服务器。请检查本机的网络连接,以及 config.ini 中“服务器”的名称或地址;"
                          "如果都没有问题,请告诉数据库管理员:服务器可能没有运行,或不接受本机的连接。");
}

inline QString advicePasswordRefused()
{
    return QStringLiteral("数据库服务器拒绝了用户名或密码。请确认 config.ini 中的“用户”无误,"
                          "再用 tavrix-password 重新保存数据库密码。");
}

inline QString adviceDatabaseUnknown()
{
    return QStringLiteral("数据库不存在,或这个用户无权读取它。请确认 config.ini 中的“数据库”和“用户”无误;"
                          "如果无误,请数据库管理员创建这个数据库或给这个用户读取它的权限。");
}

inline QString adviceTableMissing()
{
    return QStringLiteral("数据库中缺少 tavrix 要读的表 tavrix 或它的列。请确认 config.ini 中的“数据库”无误,"
                          "然后告诉数据库管理员(所需的表见 README 的“For the database administrator”一节)。");
}

inline QString adviceTooManyConnections()
{
    return QStringLiteral("数据库服务器的连接数已满。tavrix 会在下次轮询时自动重试;"
                          "如果一直这样,请告诉数据库管理员。");
}

inline QString adviceSoundUnplayable()
{
    return QStringLiteral("提示音无法播放。请确认 tavrix 所在文件夹中的 tishi.mp3 存在且完好(可重新安装 tavrix 找回),"
                          "并确认本机的声音输出设备可用。");
}

inline QString adviceSoundNotOpen()
{
    return QStringLiteral("提示音文件没有打开,所以刷新停在播放提示音这一步,列表没有全部更新。"
                          "请确认 tavrix 所在文件夹中的 tishi.mp3 存在且完好,以及本机的声音输出设备可用。");
}

inline QString adviceInterval()
{
    return QStringLiteral("config.ini 中的“时间”必须是两次刷新之间的整秒数,例如 30。"
                          "请在“系统 → 设置”中改正,或请管理员修改 config.ini。");
}

inline QString adviceConfigUnwritable()
{
    return QStringLiteral("无法写入 config.ini。请确认它没有被设为只读,且当前用户可以修改 tavrix 所在的文件夹;"
                          "否则请管理员修改设置。");
}

// The status line after a failure whose own text is not the program's:
// advice: one of the texts above; reason: the failure's own text.
inline QString listsOutOfDateExplained(const QString& since, const QString& advice, const QString& reason)
{
    return QStringLiteral("列表未更新:自 %1 起刷新失败。%2原因:%3").arg(since, advice, reason);
}

} // namespace Wording
