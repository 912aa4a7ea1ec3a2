#pragma once

#include <QHeaderView>

// The title row and the indicator column of the grids: a QHeaderView that
// measures its sections in the font they are drawn in.
//
// QHeaderView measures every section in bold, the way a section is drawn
// while it is highlighted (its row or column selected). The grids' column
// widths are set by the refresh, and the bold and the regular face of the UI
// font have the same height, so the bold measure changes nothing on screen;
// but it opens the bold face (a CJK font file of some 20 MB) at the first
// refresh. Measured in the regular face, the bold one is opened only once a
// highlighted section is drawn.
class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
