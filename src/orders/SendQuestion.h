#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

// The shape of every question asked before a registration sends anything: a warning with "그래도 입력"
// and "취소", where "취소" is the default and Escape, so a reflex Enter never sends an order the desk
// doubts. It is opened with open() and awaited: the window's thread keeps running while the agent decides.
namespace SendQuestion {

// Opens the question over `owner`. "그래도 입력" is named btn_enter_anyway, "취소" `cancelName`.
QMessageBox *open(QWidget *owner, const QString &title, const QString &text, const QString &cancelName);
// True when the agent chose "그래도 입력"; the box goes once answered.
QCoro::Task<bool> answer(QPointer<QMessageBox> box);

} // namespace SendQuestion
