#include <QApplication>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Requests still in flight when the last test ends (a window a test closed mid-request, a request the
// fault relay holds) are cut off and given a few turns to wind down, on this thread and on Qt's network
// thread, so that what they hold is freed before the leak check at exit instead of reported as lost. The
// replies are found by class name, as some test programs are built without the network module.
void endExchangesInFlight()
{
    QList<QPointer<QObject>> replies;
    for (QObject *o : qApp->findChildren<QObject *>())
        if (o->inherits("QNetworkReply"))
            replies.append(o);
    if (replies.isEmpty())
        return;
    for (const QPointer<QObject> &reply : replies)
        if (reply)
            QMetaObject::invokeMethod(reply, "abort", Qt::DirectConnection);
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

} // namespace

// Every test executable runs inside one QApplication, on the offscreen platform when run through ctest.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    endExchangesInFlight();
    return result;
}
