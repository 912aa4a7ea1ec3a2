#include "components/errorreport.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace ErrorReport {

namespace {
QPointer<QMessageBox> openReport;
QPointer<QWidget> owner;
} // namespace

void setOwner(QWidget* window)
{
    owner = window;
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

void show(const QString& message)
{
    if (openReport) {
        openReport->setText(text(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), text(message), QMessageBox::Ok, owner);
    if (owner)
        box.setWindowModality(Qt::WindowModal);
    openReport = &box;
    box.exec();
}

void post(const QString& message)
{
    QTimer::singleShot(0, qApp, [message] { show(message); });
}

} // namespace ErrorReport
