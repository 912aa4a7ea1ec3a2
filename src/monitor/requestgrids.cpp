#include "monitor/requestgrids.h"

#include "components/uifont.h"
#include "monitor/celltips.h"
#include "monitor/gridheader.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <iterator>
#include <limits>

namespace {

// Pixel widths of the leading columns; the last column ("内容") gets the width
// its field asks for.
constexpr int acceptedWidths[] = { 300, 100, 100, 100, 150, 150, 150 };
constexpr int waitingWidths[] = { 300, 100, 100, 100, 150 };

// The width a grid gives a text column: its field's declared length in average
// characters (a VARCHAR(500) field: 500 of them), however wide, and never
// narrower than its title; a long text field, which declares no useful length,
// is as wide as its longest text. Wider than the grid, the list scrolls sideways.
// An average character is the width of "0", as the old grids measured it: a
// font's own average (QFontMetrics::averageCharWidth) is a whole em in the CJK
// faces, twice that.
int textColumnWidth(const QTableView* grid, const Query* query, int column)
{
    const int length = query->fieldLength(column);
    if (length <= 0)
        return static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(column); // public there
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const qint64 width = qint64(length) * grid->fontMetrics().horizontalAdvance(u'0') + margins + grid->showGrid();
    // Well inside an int: the header adds all its sections up in one.
    const int widest = std::numeric_limits<int>::max() / 64;
    return qMax(grid->horizontalHeader()->sectionSizeHint(column), int(qMin<qint64>(width, widest)));
}

template <std::size_t N>
void setWidths(QTableView* grid, const Query* query, const int (&widths)[N])
{
    const int columns = grid->model() ? grid->model()->columnCount() : 0;
    for (int i = 0; i < int(N) && i < columns; ++i)
        grid->setColumnWidth(i, widths[i]);
    if (columns > int(N))
        grid->setColumnWidth(int(N), textColumnWidth(grid, query, int(N)));
}

} // namespace

namespace RequestGrids {

void setUp(QTableView* grid)
{
    // Headers that measure their titles in the face they draw them in (see
    // gridheader.h), with the settings of the ones from the layout.
    for (const Qt::Orientation orientation : { Qt::Horizontal, Qt::Vertical }) {
        QHeaderView* old = orientation == Qt::Horizontal ? grid->horizontalHeader() : grid->verticalHeader();
        auto* header = new GridHeader(orientation, grid);
        header->setSectionsClickable(old->sectionsClickable());
        header->setHighlightSections(old->highlightSections());
        header->setDefaultSectionSize(old->defaultSectionSize());
        header->setMinimumSectionSize(old->minimumSectionSize());
        header->setDefaultAlignment(old->defaultAlignment());
        header->setHidden(old->isHidden());
        if (orientation == Qt::Horizontal)
            grid->setHorizontalHeader(header);
        else
            grid->setVerticalHeader(header); // deletes the old one
    }
    QHeaderView* titles = grid->horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true); // titles highlight and take clicks, which sort nothing
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setFont(UiFont::pixels(12));
    grid->setSortingEnabled(false);
    // A column wider than the grid ("内容") scrolls into view a pixel at a time,
    // not only from its start; its cut cells show their whole text as a tooltip.
    // Titles at the left, as the old grids had them: a centred one would sit
    // in the middle of 内容, out of sight.
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItemDelegate(new CellTips(grid));
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void setColumnWidths(QTableView* grid, const Query* query, List list)
{
    if (list == List::Accepted)
        setWidths(grid, query, acceptedWidths);
    else
        setWidths(grid, query, waitingWidths);
}

int sizedColumns(List list)
{
    return int(list == List::Accepted ? std::size(acceptedWidths) : std::size(waitingWidths)) + 1;
}

bool resetWouldChangeNothing(const QTableView* grid, int firstUnsetColumn)
{
    const QItemSelectionModel* selection = grid->selectionModel();
    if (selection && (selection->hasSelection() || selection->currentIndex().isValid()))
        return false;
    for (const QScrollBar* bar : { grid->horizontalScrollBar(), grid->verticalScrollBar() })
        if (bar->value() != bar->minimum())
            return false;
    const QHeaderView* titles = grid->horizontalHeader();
    if (titles->sectionsMoved())
        return false;
    for (int i = firstUnsetColumn; i < titles->count(); ++i)
        if (titles->sectionSize(i) != titles->defaultSectionSize())
            return false;
    return true;
}

} // namespace RequestGrids

GridHold::GridHold(const QTableView* grid, Query* query, RequestGrids::List list)
    : m_grid(grid)
    , m_list(list)
    , m_hold(query)
{
}

void GridHold::release(bool widthsFollow)
{
    // When the refresh goes on to set the widths, it sets them up to 内容.
    m_hold.release(
        RequestGrids::resetWouldChangeNothing(m_grid, widthsFollow ? RequestGrids::sizedColumns(m_list) : 0));
}
