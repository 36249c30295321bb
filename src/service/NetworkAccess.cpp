/*
 * Makes the shared manager on first call, and again if it was destroyed, since the QPointer turns
 * null with it.
 */
#include "NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

QNetworkAccessManager &Network::manager()
{
    static QPointer<QNetworkAccessManager> instance;
    if (!instance) {
        Q_ASSERT_X(QCoreApplication::instance(), "Network::manager", "needs the application object");
        instance = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *instance;
}
