// tavrix-check: runs what one poll of tavrix does on this desk, as this user,
// and says which step fails and what to do. Prints one line per step (the
// failure's own text kept as it is, for the administrator) and a last line in
// Chinese to act on; never the password. Exit status 0 only when every step
// passes. Output goes through ConsoleOutput: readable in any console code
// page on Windows, UTF-8 when redirected.

#include "components/alertplayer.h"
#include "components/integertext.h"
#include "core/error.h"
#include "core/wording.h"
#include "monitor/configfile.h"
#include "monitor/connection.h"
#include "monitor/faultadvice.h"
#include "monitor/programfiles.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"
#include "platform/audiooutput.h"
#include "platform/connectivity.h"
#include "platform/consoleoutput.h"
#include "platform/credentialstore.h"
#include "platform/driverhelp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace {

const char usage[] = "用法:tavrix-check\n"
                     "\n"
                     "以运行它的用户的身份,做一遍 tavrix 每次刷新要做的事:询问系统是否已连网,读取 tavrix\n"
                     "旁边的 config.ini,转换“时间”,打开 tishi.mp3 并在声音输出上播放一小段静音,从凭据存储\n"
                     "读取数据库密码,像 tavrix 一样连接数据库并执行它的三条查询语句。\n"
                     "每一步显示 [正常]、[失败] 或 [跳过] 及其详情(错误的原文保留不译,供管理员查看),\n"
                     "最后一行(==>)说明该怎么做。密码从不显示。\n"
                     "\n"
                     "退出状态:0 表示每一步都正常,1 表示有一步失败,2 表示用法错误。\n";

using RequestDatabase::driverName;
void print(const QString& line, bool toError = false)
{
    ConsoleOutput::write((line + u'\n').toStdString(), toError);
}

class Check
{
public:
    // Runs one step; a step that throws Error fails with the error's text.
    // Returns whether it passed. The first failure's advice is kept for the end.
    bool step(
        const QString& name, const std::function<QString()>& run, const std::function<QString(const QString&)>& advice)
    {
        try {
            print(QStringLiteral("[正常] ") + name + QStringLiteral(":") + run());
            return true;
        } catch (const Error& error) {
            print(QStringLiteral("[失败] ") + name + QStringLiteral(":") + error.message());
            if (!m_advice)
                m_advice = advice(error.message());
            return false;
        }
    }

    void skip(const QString& name, const QString& because)
    {
        print(QStringLiteral("[跳过] ") + name + QStringLiteral(":") + because);
    }

    int finish()
    {
        print(m_advice ? QStringLiteral("==> ") + *m_advice
                       : QStringLiteral("==> 这台电脑上 tavrix 需要的一切,对当前用户都正常。"));
        return m_advice ? 1 : 0;
    }

private:
    std::optional<QString> m_advice;
};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What to do about a failed connect: the driver manager's or the server's
// words when they name a common fault; otherwise every setting the connect
// took is a suspect.
QString connectAdvice(const QString& message, const QString& configPath)
{
    const QString advice = FaultAdvice::forMessage(message);
    if (!advice.isEmpty())
        return advice;
    return QStringLiteral("数据库没有接受连接。请检查 %1 中的“服务器”“数据库”和“用户”,用 tavrix-password "
                          "重新保存密码,并请数据库管理员确认服务器在 3306 端口接受这台电脑的连接。")
        .arg(native(configPath));
}

// Plays a tenth of a second of silence to the end: the sound system has to
// take a stream and play it out, which one that is stopped or hung does not
// (opening the sound checks only that an output is there).
void playSilence()
{
    const AudioFormat format { 44100, 2 };
    QByteArray samples(format.bytesForDuration(100000), '\0');
    QBuffer silence(&samples);
    silence.open(QIODevice::ReadOnly);
    AudioOutput output;
    QEventLoop loop;
    std::optional<QString> ended;
    QObject::connect(&output, &AudioOutput::ended, &loop, [&](const QString& error) {
        ended = error;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const QString error = output.start(&silence, format);
    if (!error.isEmpty())
        throw Error(error);
    if (!ended)
        loop.exec();
    if (!ended)
        throw Error(QStringLiteral("声音系统没有在 5 秒内把一段很短的声音播放完"));
    if (!ended->isEmpty())
        throw Error(*ended);
}

// The password reaches a driver only in the connection string's password
// field; a driver's message can hold it only by quoting that field, which is
// masked where it stands. The password's text is never searched for: it may
// also be the user's or the server's name, or part of any word.
QString withoutPasswordField(QString message, const RequestDatabase::Settings& settings)
{
    return message.replace(RequestDatabase::passwordField(settings.password), QStringLiteral("Password=<password>"));
}

int run(const QString& directory)
{
    Check check;
    // The program's own rule: offline, it never polls.
    check.step(
        QStringLiteral("网络"),
        [] {
            if (!Connectivity::isConnected())
                throw Error(QStringLiteral("系统报告没有网络连接;没有网络时 tavrix 不刷新"));
            return QStringLiteral("系统报告已连接网络");
        },
        [](const QString&) {
            return QStringLiteral("请把这台电脑连上网络:只有系统报告已连网时,tavrix 才会刷新。")
                + QString::fromUtf8(DriverHelp::onlineRule());
        });

    const QString configPath = ProgramFiles::configPath(directory);
    const IniFile config = ConfigFile::open(directory);
    const QString configFix = QStringLiteral("请把 config.ini 放在 tavrix 旁边:%1,其中要有 [参数] 一节和"
                                             "“时间”“服务器”“数据库”“用户”四项(见 README 的“Configuring”一节)。")
                                  .arg(native(configPath));

    const bool configRead = check.step(
        QStringLiteral("config.ini"),
        [&] {
            const QFileInfo file(configPath);
            if (!file.exists())
                throw Error(QStringLiteral("%1 不存在,所以每一项设置都读作空").arg(native(configPath)));
            if (!file.isReadable())
                throw Error(QStringLiteral("当前用户无法读取 %1").arg(native(configPath)));
            return native(configPath);
        },
        [&](const QString&) { return configFix; });

    check.step(
        QStringLiteral("时间"),
        [&] {
            const qint32 seconds = IntegerText::toInt(ConfigFile::intervalText(config));
            const quint32 period = IntegerText::toUnsigned(IntegerText::multiply(seconds, 1000));
            return period == 0 ? QStringLiteral("0:不自动刷新,列表只在“立即刷新”或从托盘恢复窗口时更新")
                               : QStringLiteral("%1:每 %1 秒刷新一次").arg(seconds);
        },
        [&](const QString&) {
            return configRead ? QStringLiteral("请把 %1 中 [参数] 一节的“时间”设为两次刷新之间的整秒数,例如 时间=30。")
                                    .arg(native(configPath))
                              : configFix;
        });

    check.step(
        QStringLiteral("tishi.mp3"),
        [&] {
            AlertPlayer player;
            player.setFileName(ProgramFiles::soundPath(directory));
            player.open();
            player.close();
            playSilence();
            return native(ProgramFiles::soundPath(directory)) + QStringLiteral(" 可以打开,声音输出可以播放");
        },
        [&](const QString&) {
            return QStringLiteral("请确认 %1 存在且可以读取(可重新安装 tavrix 找回),并确认当前用户有可用的声音输出。")
                       .arg(native(ProgramFiles::soundPath(directory)))
                + QString::fromUtf8(DriverHelp::soundOutputHint());
        });

    std::optional<RequestDatabase::Settings> settings;
    check.step(
        QStringLiteral("连接设置"),
        [&] {
            settings = ConfigFile::databaseSettings(config);
            return QStringLiteral("服务器 %1,数据库 %2,用户 %3")
                .arg(settings->server, settings->database, settings->user);
        },
        [&](const QString& message) { return configRead ? message : configFix; });

    std::optional<QString> password;
    check.step(
        QStringLiteral("数据库密码"),
        [&] {
            password = CredentialStore::readPassword();
            return QStringLiteral("已保存在当前用户的凭据存储中(不显示)");
        },
        [&](const QString& message) { return message; });

    if (!settings || !password) {
        check.skip(QStringLiteral("连接数据库"), QStringLiteral("需要连接设置和数据库密码"));
        check.skip(QStringLiteral("查询语句"), QStringLiteral("需要先连接数据库"));
        return check.finish();
    }
    settings->password = *password;
    Connection connection;
    const bool connected = check.step(
        QStringLiteral("连接数据库"),
        [&] {
            connection.setConnectionString(RequestDatabase::connectionString(*settings));
            try {
                connection.open();
            } catch (const Error& error) {
                throw Error(withoutPasswordField(error.message(), *settings));
            }
            return QStringLiteral("%1:3306,数据库 %2,用户 %3,驱动“%4”")
                .arg(settings->server, settings->database, settings->user, driverName);
        },
        [&](const QString& message) { return connectAdvice(message, configPath); });
    if (!connected) {
        check.skip(QStringLiteral("查询语句"), QStringLiteral("需要先连接数据库"));
        return check.finish();
    }

    struct Statement
    {
        QString name;
        QString sql;
    };
    const Statement statements[] = {
        { QStringLiteral("等待数量查询"), RequestDatabase::waitingCountSql() },
        { QStringLiteral("已接单列表查询"), RequestDatabase::acceptedListSql() },
        { QStringLiteral("等待列表查询"), RequestDatabase::waitingListSql() },
    };
    const QString tableFix = QStringLiteral("数据库 %1 中的表 tavrix 缺少 tavrix 要读的内容。请告诉数据库管理员:"
                                            "可以用 scripts/dba/create-table.sql 创建这张表,或建一个名为 tavrix "
                                            "的视图指向已有的表(见 README 的“For the database administrator”一节)。")
                                 .arg(settings->database);
    Query query;
    query.setConnection(&connection);
    for (const Statement& statement : statements) {
        check.step(
            statement.name,
            [&] {
                query.close();
                query.setSql(statement.sql);
                query.open();
                return QStringLiteral("%1 行").arg(query.rowCount());
            },
            [&](const QString& message) {
                const QString advice = FaultAdvice::forMessage(message);
                return advice.isEmpty() || advice == Wording::adviceTableMissing() ? tableFix : advice;
            });
    }
    return check.finish();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 2
        && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0
            || std::strcmp(argv[1], "/?") == 0)) {
        ConsoleOutput::write(usage);
        return 0;
    }
    if (argc > 1) {
        ConsoleOutput::write(usage, true);
        return 2;
    }
    const int status = run(QCoreApplication::applicationDirPath());
    // A connect that ran past its bound leaves its thread in the driver: the
    // process ends without tearing down what that thread may still use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
