#pragma once

#include <QString>

class QWidget;

// The default error report: a modal box titled with the application's title,
// error icon, OK button. At most one report is open at a time: a failure that
// arrives while one is open replaces its text, so a persisting fault never
// stacks boxes without limit, and polling carries on behind it.
//
// Below the message, a line saying what the desk user can do, when the
// advisor knows one. A message longer than a box can show is cut in the
// middle; its whole text is then in the box's details, to copy.
namespace ErrorReport {

// The executable's file name, cut at its first ".", every character after the
// first in lower case.
QString title();

// message with "." appended unless it already ends in "." or in a character
// below ".".
QString text(const QString& message);

// text, cut in the middle to at most maxShown characters with "…" in place of
// what is left out: the start and the end of a message say what it is about.
// The box shows text(shortened(message)), the status line shortened(message).
constexpr int maxShown = 200;
QString shortened(const QString& text);

// Gives the advice shown under a message (empty: none). Set by the program;
// reports without one show the message alone.
using Advisor = QString (*)(const QString& message);
void setAdvisor(Advisor advisor);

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
