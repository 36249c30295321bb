#pragma once

#include <QString>

class QWidget;

// The program's two kinds of message box (the general error report and the form-post client's
// transport error box). Both open window-modal without a nested event loop and free themselves.
namespace MessageBoxes {
// The title of every box: the program's name. Window captions never carry it.
QString title();
void showError(QWidget *parent, const QString &text);
// Routes the general error report to a message box over the given window.
void installErrorReport(QWidget *parent);
} // namespace MessageBoxes
