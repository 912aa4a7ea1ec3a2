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

// As readAll, with the text delivered in the given encoding: GBK bytes as the
// server sends them, or UTF-16 as the driver converts them (what readAll asks
// for where GBK is not decoded exactly, as on Windows: see platform/gbk.h).
Rows readAll(QSqlQuery& query, int columns, Rows::Encoding encoding);

// Adds one bound cell as the driver left it: `cell` points at a buffer of
// `width` bytes, `indicator` is the driver's length or null indicator for it
// (SQL_NULL_DATA, SQL_NO_TOTAL or bytes) and `unit` the bytes per code unit
// (1 for GBK bytes, 2 for UTF-16). The text is what the buffer holds up to its
// terminating NUL: some drivers report a length that disagrees with it.
void appendCell(Rows& rows, const char* cell, qint64 width, qint64 indicator, int unit);

} // namespace BlockFetch
