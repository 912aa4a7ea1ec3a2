/*
 * Measures a cell's text as the style would lay it out, and answers tooltip requests from that.
 */
#include "monitor/celltips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool CellTips::isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    // Fills the copy with the index's text, font and icon, which the measuring below needs.
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return false;
    // The room the style leaves the text: the cell's text rectangle less the
    // margin it keeps on either side (QCommonStyle's item-view text drawing).
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget).width() - 2 * margin;
    // A text rectangle 100 wide with margin 3 leaves 94: an advance of 95 is cut.
    return cell.text.contains(QLatin1Char('\n')) || cell.fontMetrics.horizontalAdvance(cell.text) > room;
}

bool CellTips::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!isCut(option, index)) {
        // Removes a tip still showing from another cell.
        QToolTip::hideText();
        return true;
    }
    // The rectangle is in viewport coordinates; the tip goes when the mouse leaves it.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(), option.rect);
    return true;
}
