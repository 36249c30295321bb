#pragma once

#include <QDateTime>
#include <QLabel>
#include <QString>

#include "common/ExchangeWatch.h"

// One service's health at the right of the status bar: a coloured mark and the service's name, the state
// in words for a screen reader (the accessible description), and a tooltip with the time of the last good
// exchange and, while the service is not well, what failed in one line.
class HealthIndicator : public QLabel
{
    Q_OBJECT
public:
    using Health = ExchangeWatch::Health;

    // `name` is the service as the agent calls it ("주문 서버"); it is also the accessible name.
    explicit HealthIndicator(const QString &name, QWidget *parent = nullptr);

    // An exchange ended: good, or trouble or down with what failed and why.
    void setHealth(Health health, const QString &what = QString(), const QString &why = QString());

    Health health() const { return m_health; }
    QDateTime lastGood() const { return m_lastGood; }
    QString toolTipText() const;
    // "정상", "불안정", "끊김", or "확인 전" before anything was exchanged.
    static QString stateWord(Health health);

protected:
    bool event(QEvent *event) override;

private:
    void showState();

    QString m_name;
    Health m_health = Health::Unknown;
    QDateTime m_lastGood;
    QString m_failure;
};
