// A failure text of unbounded length: 时间 holding a million digits, against
// the reference of a short bad 时间 ("30s") in the same run. Each poll tick
// fails at its first step and updates the open error report and the status
// line; prints the median and the longest time a tick holds the window's
// thread (the tick itself and the events it leaves: the report's update and
// the repaints), and their ratio.
//
// Usage: longtext_bench [ticks] [digits]   (offscreen; no service needed)

#include "components/errorreport.h"
#include "monitor/Unit2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Milliseconds each of ticks poll ticks held the thread, with the report open.
QList<double> tickTimes(const QString& interval, int ticks)
{
    QTemporaryDir dir;
    QFile config(QDir(dir.path()).filePath(QStringLiteral("config.ini")));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("[参数]\r\n时间=%1\r\n").arg(interval).toUtf8());
    config.close();

    // The start-up report is answered at once; the ticks' report stays open.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (QMessageBox* box = openBox())
            box->accept();
    });
    answer.start(10);
    TMAIN window(dir.path());
    answer.stop();
    window.resize(1024, 768);
    window.show();
    QCoreApplication::processEvents();

    QList<double> times;
    QTimer::singleShot(0, [&] {
        // Inside the open report's own loop, as on a desk nobody attends.
        QTimer::singleShot(100, [&] {
            for (int i = 0; i < ticks; ++i) {
                QElapsedTimer clock;
                clock.start();
                window.tmr1Timer();
                QCoreApplication::processEvents();
                times << clock.nsecsElapsed() / 1e6;
            }
            if (QMessageBox* box = openBox())
                box->accept();
        });
        ErrorReport::show(QStringLiteral("the report of an earlier tick"));
    });
    while (times.size() < ticks)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    return times;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 9;
    const int digits = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000000;

    const QList<double> reference = tickTimes(QStringLiteral("30s"), ticks);
    const QList<double> longText = tickTimes(QString(digits, u'7'), ticks);
    std::printf("tick with a bad 时间 of 3 characters:  median %8.1f ms, longest %8.1f ms\n", median(reference),
        *std::max_element(reference.begin(), reference.end()));
    std::printf("tick with a bad 时间 of %d digits: median %8.1f ms, longest %8.1f ms\n", digits, median(longText),
        *std::max_element(longText.begin(), longText.end()));
    std::printf("ratio of the medians: %.1f\n", median(longText) / median(reference));
    return 0;
}
