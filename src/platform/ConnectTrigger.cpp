/*
 * Emits execute from zero-delay timers while enabled, with at most one timer pending.
 */
#include "ConnectTrigger.h"

#include <QTimer>

ConnectTrigger::ConnectTrigger(QObject *parent) : QObject(parent) {}

void ConnectTrigger::setEnabled(bool on)
{
    m_enabled = on;
    if (on)
        schedule();
}

void ConnectTrigger::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the emit, so that enabling again inside the handler can queue a run.
        m_scheduled = false;
        if (!m_enabled)
            return;
        emit execute();
        if (m_enabled)
            schedule();
    });
}
