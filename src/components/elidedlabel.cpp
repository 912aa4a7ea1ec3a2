#include "components/elidedlabel.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

QSize ElidedLabel::sizeHint() const
{
    return { 0, QLabel::sizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    QString line = m_fullText;
    line.replace(u'\n', u' ');
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, room));
    setText(shown);
    m_cut = shown != line;
    // Rich text, so the tooltip wraps instead of running off the screen.
    setToolTip(m_cut ? QStringLiteral("<p>") + m_fullText.toHtmlEscaped() + QStringLiteral("</p>") : QString());
}
