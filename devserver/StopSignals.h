#pragma once

#include <QObject>

class QSocketNotifier;

namespace devserver {

// Turns SIGINT and SIGTERM into a quit of the Qt event loop. The signal handler only writes a byte
// to a pipe; the loop reads it and quits, so the shutdown itself runs as ordinary code.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace devserver
