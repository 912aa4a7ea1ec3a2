#pragma once

#include <QString>

class QWidget;

// The default error report: a modal box titled with the application's title,
// error icon, OK button. At most one report is open at a time: a failure that
// arrives while one is open replaces its text, so a persisting fault never
// stacks boxes without limit, and polling carries on behind it.
namespace ErrorReport {

// The executable's file name, cut at its first ".", every character after the
// first in lower case.
QString title();

// message with "." appended unless it already ends in "." or in a character
// below ".".
QString text(const QString& message);

// Shows the report now and returns when it is dismissed (or at once when a
// report is already open, after updating its text).
void show(const QString& message);

// Shows the report from the event loop, after the current handler returns.
// Handlers called by a timer use this: Qt does not fire a timer again while
// its own handler is still running, so a report opened inside the handler
// would stop that timer until it is dismissed.
void post(const QString& message);

// The window reports are modal to. Modal to that window alone, a report leaves
// the tray icon answering; with no owner it is modal to the whole program.
void setOwner(QWidget* window);

} // namespace ErrorReport
