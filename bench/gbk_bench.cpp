// The cost of turning the database's GBK cells into text, as a grid asks for
// them on every poll: the program's decoder (platform/gbk.h) against Qt's own
// GB18030 decoder, ICU's, kept and reused as the grids once did, on the same
// cells in the same run. Cells of a request row (a unit, a name, a telephone
// number, the status, two times, a worker, a description) and a long one.
// Prints nanoseconds per cell, median of 9 rounds each, the two taking turns,
// and their ratio; then the same for writing a config.ini line.
//
// Usage: gbk_bench [rounds-of-cells]   (no service needed)

#include "platform/gbk.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Nanoseconds per call of work over items, repeated rounds times.
template <typename Items, typename Work>
double perCall(const Items& items, int rounds, Work work)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype total = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& item : items)
            total += work(item);
    }
    const double elapsed = double(clock.nsecsElapsed());
    if (total < 0)
        std::puts(""); // keeps the work from being optimised away
    return elapsed / double(rounds) / double(items.size());
}

template <typename Items, typename Ours, typename Reference>
void compare(const char* what, const Items& items, int rounds, Ours ours, Reference reference)
{
    QList<double> oursTimes;
    QList<double> referenceTimes;
    for (int i = 0; i < 9; ++i) {
        oursTimes << perCall(items, rounds, ours);
        referenceTimes << perCall(items, rounds, reference);
    }
    const double a = median(oursTimes);
    const double b = median(referenceTimes);
    std::printf("%-34s %9.1f ns %9.1f ns %7.2fx\n", what, a, b, a / b);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const QList<QString> row = { QStringLiteral("信息中心"), QStringLiteral("王小明"), QStringLiteral("13800138000"),
        QStringLiteral("报修中"), QStringLiteral("2024-03-05 08:31:12"), QStringLiteral("2024-03-05 09:02:47"),
        QStringLiteral("李工"), QStringLiteral("三楼打印机无法连接网络，显示脱机，已重启两次") };
    QStringEncoder toGbk("GB18030", QStringConverter::Flag::Stateless);
    QList<QByteArray> cells;
    for (const QString& text : row)
        cells << toGbk.encode(text);
    const QList<QByteArray> longCell = { toGbk.encode(row.last().repeated(200)) };
    const QList<QString> lines = { QStringLiteral("时间=30"), QStringLiteral("服务器=192.168.1.10"),
        QStringLiteral("数据库=报修"), QStringLiteral("用户=tavrix_ro") };

    QStringDecoder fromGbk("GB18030", QStringConverter::Flag::Stateless);
    std::printf("%-34s %12s %12s %8s\n", "per call", "Gbk", "Qt (ICU)", "ratio");
    compare(
        "decode a request row's cell", cells, rounds, [](const QByteArray& cell) { return Gbk::decode(cell).size(); },
        [&](const QByteArray& cell) { return QString(fromGbk.decode(cell)).size(); });
    compare(
        "decode a 4 400-character cell", longCell, std::max(1, rounds / 100),
        [](const QByteArray& cell) { return Gbk::decode(cell).size(); },
        [&](const QByteArray& cell) { return QString(fromGbk.decode(cell)).size(); });
    compare(
        "encode a config.ini line", lines, rounds, [](const QString& line) { return Gbk::encode(line).size(); },
        [&](const QString& line) { return QByteArray(toGbk.encode(line)).size(); });
    return 0;
}
