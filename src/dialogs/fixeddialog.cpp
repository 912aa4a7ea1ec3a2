#include "dialogs/fixeddialog.h"

#include "components/uifont.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>

FixedDialog::FixedDialog(QWidget* parent)
    : QDialog(parent)
{
}

void FixedDialog::fixFrame()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_designSize = size();
    setFixedSize(m_designSize);
    setFont(UiFont::pixels(12));
}

void FixedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event); // places a dialog over its parent
    if (event->spontaneous())
        return;
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    fitInto(area);
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    // Centred on the screen, unless that puts an edge outside its free area
    // (off the screen, or under a panel): then in from that edge.
    frame.moveLeft(qMax(area.left(), qMin(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(qMax(area.top(), qMin(frame.top(), area.bottom() + 1 - frame.height())));
    move(frame.topLeft());
}

void FixedDialog::fitInto(const QRect& area)
{
    if (m_designSize.isEmpty())
        return;
    // The window manager's frame is known only once the dialog has been on
    // screen; before that, room for a caption and borders is kept.
    QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty()) {
        const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 4;
        frame = QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border);
    }
    const QSize room = area.size() - frame;
    const QSize fitting = m_designSize.boundedTo(room);
    if (fitting == size())
        return;
    if (fitting != m_designSize && !m_scroll)
        scrollControls();
    setFixedSize(fitting);
    if (m_scroll)
        m_scroll->setGeometry(rect());
}

void FixedDialog::scrollControls()
{
    // The tab order goes with the controls: noted before they move.
    QList<QWidget*> tabOrder;
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus)
            tabOrder << next;
    QWidget* focus = focusWidget();

    auto* controls = new QWidget;
    controls->setFixedSize(m_designSize);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            const QRect place = child->geometry();
            const bool hidden = child->isHidden();
            child->setParent(controls);
            child->setGeometry(place);
            child->setHidden(hidden);
        }
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_scroll->setWidget(controls);
    m_scroll->show();
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    if (focus)
        focus->setFocus();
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
