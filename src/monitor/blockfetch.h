#pragma once

#include <QList>
#include <QVariant>

class QSqlQuery;

// Reads every remaining row of an executed ODBC query in blocks of rows with
// bound buffers, as text. Qt's own row-by-row, cell-by-cell reading costs about
// two microseconds a cell, which a table of thousands of requests turns into a
// noticeable freeze of the window on every poll.
namespace BlockFetch {

using Rows = QList<QList<QVariant>>;

// Throws Error with the driver's message when a fetch fails. Cells longer than
// maxCellChars characters are cut to that length (they only feed a grid).
Rows readAll(QSqlQuery& query, int columns);

inline constexpr int maxCellChars = 65535;

} // namespace BlockFetch
