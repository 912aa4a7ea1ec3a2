#include "dialogs/fixeddialog.h"

#include "components/uifont.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

FixedDialog::FixedDialog(QWidget* parent)
    : QDialog(parent)
{
}

void FixedDialog::fixFrame()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setFont(UiFont::pixels(12));
}

void FixedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event); // places a dialog over its parent
    if (event->spontaneous())
        return;
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

void FixedDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The buttons are not auto-default (Enter in the edit box would press
        // the first one), so Enter on a focused button arrives here.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
