#include "SendQuestion.h"

#include "common/DialogEnd.h"

#include <QPushButton>

namespace SendQuestion {

QMessageBox *open(QWidget *owner, const QString &title, const QString &text, const QString &cancelName)
{
    auto *box = new QMessageBox(owner);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(text);
    box->setAccessibleName(title);
    QPushButton *enter = box->addButton(QStringLiteral("그래도 입력"), QMessageBox::AcceptRole);
    enter->setObjectName(QStringLiteral("btn_enter_anyway"));
    QPushButton *cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    cancel->setObjectName(cancelName);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->open();
    return box;
}

QCoro::Task<bool> answer(QPointer<QMessageBox> box)
{
    co_await DialogEnd{box.data()};
    const bool send = box && box->clickedButton() &&
                      box->clickedButton()->objectName() == QLatin1String("btn_enter_anyway");
    if (box)
        box->deleteLater();
    co_return send;
}

} // namespace SendQuestion
