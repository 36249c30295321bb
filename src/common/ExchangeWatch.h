#pragma once

#include <QObject>
#include <QString>

// Where the outcome of every exchange with one kind of outside service is told, so that the status bar
// can show the service's health without each caller reporting it: the post client tells the order
// service's watch of each of its exchanges, the address fetch the address services' watch.
class ExchangeWatch : public QObject
{
    Q_OBJECT
public:
    enum class Health {
        Unknown, // nothing has been exchanged yet
        Good,    // the last exchange got its whole answer
        Trouble, // the service was reached, but the exchange broke off, timed out or was refused
        Down,    // the service could not be reached at all
    };
    Q_ENUM(Health)

    // Every post client (the order service, and the safe-number service beside it).
    static ExchangeWatch &orderService();
    // The road-name address search and the geocoding.
    static ExchangeWatch &addressServices();

    // `what` names the exchange ("ordermasterlist", "주소 검색"); `why` is one line for the agent, empty
    // when the exchange went well. Neither carries personal data.
    void tell(Health health, const QString &what, const QString &why = QString());

    // Exchanges told so far, for tests and benchmarks.
    quint64 told() const { return m_told; }

signals:
    void exchangeEnded(ExchangeWatch::Health health, const QString &what, const QString &why);

private:
    quint64 m_told = 0;
};
