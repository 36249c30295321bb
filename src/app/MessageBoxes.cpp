/*
 * Builds the error box on the heap and returns while it is still open; the installed sink sends
 * the general report's texts through the same function.
 */
#include "MessageBoxes.h"

#include "common/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

QString MessageBoxes::title()
{
    return QStringLiteral("desk_agent");
}

void MessageBoxes::showError(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, title(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("errorReport"));
    box->open();
}

void MessageBoxes::installErrorReport(QWidget *parent)
{
    // Turns null once the window is destroyed, and a later box then opens without a parent.
    QPointer<QWidget> owner(parent);
    ErrorReport::setSink([owner](const QString &text) { showError(owner.data(), text); });
}
