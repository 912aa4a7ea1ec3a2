#pragma once

#include "monitor/query.h"

class QTableView;

// The two request grids, set up and sized as the window shows them: the
// window and the tick benchmark build theirs with these.
namespace RequestGrids {

enum class List {
    Accepted, // dbgrd1: the accepted list
    Waiting, // dbgrd2: the waiting list
};

// Headers, scrolling, tooltips and fonts, on a grid fresh from the layout.
void setUp(QTableView* grid);
// The pixel widths of the leading columns and of "内容" after them, as a
// refresh sets them once the grid has the list's result.
void setColumnWidths(QTableView* grid, const Query* query, List list);
// How many leading columns setColumnWidths sets.
int sizedColumns(List list);
// Whether closing and opening the grid's query on the same result would leave
// the grid as it is. That takes its columns and rows back to their start and
// clears its selection and current cell; the refresh then sets the widths of
// the columns before firstUnsetColumn, and any after keep the width a new
// column gets. Then a refresh that brings the same rows need not repaint it.
bool resetWouldChangeNothing(const QTableView* grid, int firstUnsetColumn);

} // namespace RequestGrids

// A grid's query held for a pass and a refresh (see Query::Hold), released
// at the latest when the hold goes: the grid is told of the query's new
// result once, and not at all when a reset would leave it looking the same.
class GridHold
{
public:
    GridHold(const QTableView* grid, Query* query, RequestGrids::List list);
    ~GridHold() { release(false); }

    // widthsFollow: the refresh sets the column widths next.
    void release(bool widthsFollow);

private:
    const QTableView* m_grid;
    RequestGrids::List m_list;
    Query::Hold m_hold;
};
