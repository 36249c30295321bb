#include "MessageBoxes.h"

#include "common/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

void MessageBoxes::showError(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("errorReport"));
    box->open();
}

void MessageBoxes::installErrorReport(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    ErrorReport::setSink([owner](const QString &text) { showError(owner.data(), text); });
}
