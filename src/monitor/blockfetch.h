#pragma once

#include "monitor/rows.h"

class QSqlQuery;

// Reads every remaining row of an executed ODBC query in blocks of rows with
// bound buffers. Qt's own row-by-row, cell-by-cell reading costs about two
// microseconds a cell, which a table of thousands of requests turns into a
// noticeable freeze of the window on every poll.
namespace BlockFetch {

// Throws Error with the driver's message when a fetch fails or the driver
// flags a row as failed. Cells are cut as Rows describes.
Rows readAll(QSqlQuery& query, int columns);

} // namespace BlockFetch
