#pragma once

#include <QtGlobal>

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QString;
class QToolButton;
class QWidget;

namespace norvex {

// Small building blocks shared by the window and its pages.

// A bar's range 0..total (100 when total is 0 or less) and position; a
// position outside the range shows a full bar.
void setBar(QProgressBar* bar, qint64 position, qint64 total);

// The big boxed step number of a group on the processing tab (" 1 ").
QLabel* stepLabel(const QString& text);

// A read-only text view without line wrap in the fixed-pitch font "Courier"
// (the log, a file shown in the information window).
QPlainTextEdit* courierView(const QString& objectName);

// A button that shows and runs an action, named "btn" + the action's name
// without "act", hidden whenever the action is.
QToolButton* actionButton(QAction* action);

// A question box of the program ("Norvex"): buttons "Ja"/"Nein", or
// "OK"/"Abbrechen" when `okAbort`; true for "Ja" or "OK".
bool askQuestion(QWidget* parent, const QString& text, bool okAbort = false);

} // namespace norvex
