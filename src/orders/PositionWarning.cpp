#include "PositionWarning.h"

#include "SendQuestion.h"

PositionWarning::PositionWarning(QWidget *owner, QObject *parent) : QObject(parent), m_owner(owner) {}

QString PositionWarning::questionText()
{
    return QStringLiteral("배달주소의 좌표를 찾지 못했습니다. 좌표 없이 입력하시겠습니까?");
}

QString PositionWarning::declinedText()
{
    return QStringLiteral("주문을 보내지 않았습니다: 배달주소의 좌표가 없어 입력을 멈췄습니다.");
}

QCoro::Task<bool> PositionWarning::confirm(OrderDraft draft)
{
    if (draft.place.isPlaced())
        co_return true;
    if (m_question)
        co_return false; // one question at a time; a second press waits for the first answer
    m_question = SendQuestion::open(m_owner, QStringLiteral("배달주소 좌표 확인"), questionText(),
                                    QStringLiteral("btn_position_cancel"));
    emit questionOpened(m_question);
    QCoro::Task<bool> answer = SendQuestion::answer(m_question);
    co_return co_await std::move(answer);
}
