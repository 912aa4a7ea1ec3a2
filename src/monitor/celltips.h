#pragma once

#include <QStyledItemDelegate>

// Draws a grid's cells as usual, and gives a cell whose text the column cuts
// a tooltip with the whole text. A cell that shows all of its text has none.
class CellTips : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the cell at index, drawn with option, shows less than its whole text.
    bool isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};
