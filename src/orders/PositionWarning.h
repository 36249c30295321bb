#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "service/OrderDraft.h"

class QWidget;

// The question before a registration whose delivery address has no position (the geocoder did not know
// it, or it was typed by hand): such an order goes out at 0, 0 with a distance of 0, and no rider can be
// sent to it. The agent decides before anything is sent; "취소" is the default and Escape.
class PositionWarning : public QObject
{
    Q_OBJECT
public:
    explicit PositionWarning(QWidget *owner, QObject *parent = nullptr);

    // True when the order may go: its address has a position, or the agent chose "그래도 입력".
    QCoro::Task<bool> confirm(OrderDraft draft);

    QMessageBox *question() const { return m_question; }

    static QString questionText();
    // The status line when the agent kept the order back.
    static QString declinedText();

signals:
    void questionOpened(QMessageBox *box);

private:
    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_question;
};
