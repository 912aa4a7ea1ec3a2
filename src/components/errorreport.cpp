#include "components/errorreport.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace ErrorReport {

namespace {
QPointer<QMessageBox> openReport;
QString openMessage; // what the open report says, whole
QPointer<QWidget> owner;
Advisor advisor = nullptr;

// Fills box with message: the text (cut when long, whole in the details) and the advice.
void fill(QMessageBox& box, const QString& message)
{
    // Cut first: the shown text ends as the message does, and the "." rule
    // gives it the same end; the status line shows the same cut message.
    const QString shown = shortened(message);
    box.setText(text(shown));
    box.setDetailedText(shown.size() == message.size() ? QString() : text(message));
    box.setInformativeText(advisor ? advisor(message) : QString());
}
} // namespace

void setOwner(QWidget* window)
{
    owner = window;
}

void setAdvisor(Advisor function)
{
    advisor = function;
}

QString title()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString text(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString shortened(const QString& text)
{
    if (text.size() <= maxShown)
        return text;
    // The end keeps more: a long value sits inside a message whose end says what is wrong with it.
    const qsizetype head = maxShown / 2 - 1;
    return text.left(head) + QChar(0x2026) + text.right(maxShown - head - 1);
}

void show(const QString& message)
{
    if (openReport) {
        if (message != openMessage) {
            openMessage = message;
            fill(*openReport, message);
        }
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), QString(), QMessageBox::Ok, owner);
    fill(box, message);
    if (owner)
        box.setWindowModality(Qt::WindowModal);
    openReport = &box;
    openMessage = message;
    box.exec();
}

void post(const QString& message)
{
    QTimer::singleShot(0, qApp, [message] { show(message); });
}

} // namespace ErrorReport
