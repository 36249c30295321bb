#pragma once

// Test support of the order entry: the panel's controls in a window of their own, a manager server that
// records the lines it receives, and an order service that takes an order and then drops the connection.

#include "../board/BoardTestSupport.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "link/ManagerLink.h"
#include "orders/OrderEntry.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/StringGrid.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

#include <memory>

class QLabel;

namespace entrytest {

// One row of the shop list as the order service writes it, for the shop `id`.
QJsonObject shopRow(const QString &id, const QString &name, const QString &distance = QStringLiteral("120"));

// Every control of the order entry panel, named as on the main window, in one plain window.
class Panel
{
public:
    Panel();
    ~Panel();
    OrderEntry::Controls controls() const { return m_controls; }
    QWidget *window() const { return m_window.get(); }
    const OrderEntry::Controls *operator->() const { return &m_controls; }

private:
    std::unique_ptr<QWidget> m_window;
    OrderEntry::Controls m_controls;
};

// The program's clock, set by the test; restored to the wall clock at the end of the test.
class FixedClock
{
public:
    explicit FixedClock(const QDateTime &start);
    ~FixedClock();
    void set(const QDateTime &now) { *m_now = now; }
    QDateTime now() const { return *m_now; }

private:
    std::shared_ptr<QDateTime> m_now;
};

// A manager server on loopback that keeps every line its clients send.
class LineRecorder : public QObject
{
public:
    LineRecorder();
    quint16 port() const { return m_server.serverPort(); }
    QStringList lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    QStringList m_lines;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
};

// An order panel with its entry and everything the entry talks to, as the main window wires them: the
// post clients, the board, a manager server on loopback, the alert window and the status lines said.
struct EntryDesk
{
    explicit EntryDesk(const QDateTime &moment) : clock(moment) {}

    QStringList noticesSent() const { return manager.lines().filter(QStringLiteral("MR0001")); }

    FixedClock clock;
    Panel panel;
    TWebPost insertPost;
    TWebPost selectPost;
    PostQueue queue{&selectPost};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
    LineRecorder manager;
    ManagerLink link{[port = manager.port()] {
        return ManagerSession{QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("G01"),
                              QStringLiteral("demo"),      QStringLiteral("1"),   false};
    }};
    AlertWindow alert;
    QStringList statusLines;
    OrderEntry entry{panel.controls(), &insertPost, &board, &link, &alert};
    QMetaObject::Connection statusLine = QObject::connect(&entry, &OrderEntry::statusMessage, &entry,
                                                          [this](const QString &t) { statusLines << t; });
};

// An order service that stores each "ordermasteradd" and drops the connection before it answers, as a
// lost connection after the request was sent does; "ordermasterlist" for one order then finds it, with
// the telephone, address, amount and payment it was sent.
class DroppingOrderService : public QObject
{
public:
    DroppingOrderService();
    quint16 port() const { return m_server.serverPort(); }
    // Commands in arrival order ("ordermasteradd", "ordermasterlist", ...).
    QStringList commands() const { return m_commands; }
    // Orders taken, as "K/N".
    QStringList stored() const { return m_stored; }
    // When false, the add is dropped without being stored: an order that surely did not register.
    void setStoring(bool on) { m_storing = on; }

private:
    void take(QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_commands;
    QStringList m_stored;
    QMap<QString, boardtest::Order> m_orders;
    bool m_storing = true;
};

} // namespace entrytest
