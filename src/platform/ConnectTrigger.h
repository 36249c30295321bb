#pragma once

#include <QObject>

// The manager link's connect worker: a trigger with an enabled flag. While it is enabled it keeps asking
// the user-interface thread to run its execute event; the handler switches it off first, so one enabling
// yields one run. Nothing runs on another thread.
class ConnectTrigger : public QObject
{
    Q_OBJECT
public:
    explicit ConnectTrigger(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);

signals:
    void execute();

private:
    void schedule();

    bool m_enabled = false;
    bool m_scheduled = false;
};
