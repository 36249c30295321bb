/*
 * Builds what the order entry tests run on: a window of real widgets handed out as raw pointers, a
 * clock the test sets, and two loopback servers. Both servers gather bytes per socket, since one
 * readyRead may bring part of a message or several, and act only once a line or a whole HTTP
 * request is in. They listen on port 0, so the system picks a free port, which port() reports
 * after construction. Nothing is accepted or recorded until the test lets the event loop run.
 */
#include "EntryTestSupport.h"

#include "../board/BoardTestSupport.h"
#include "platform/AppClock.h"
#include "widgets/CircularGauge.h"
#include "widgets/MoneyEdit.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace entrytest {

// The code is the id with a "P" before it: id "K1" gives company_code "PK1". Numbers and
// coordinates are strings too.
QJsonObject shopRow(const QString &id, const QString &name, const QString &distance)
{
    return QJsonObject{
        {"company_name", name},
        {"addr1", "서울 강남구 역삼동"},
        {"addr2", "823-1"},
        {"addr3", "1층"},
        {"distance", distance},
        {"company_tel", "02-555-1234"},
        {"center_id", "C1100"},
        {"company_part", "pelora"},
        {"company_code", QString(u'P' + id)},
        {"company_id", id},
        {"x", "314214.756"},
        {"y", "544414.484"},
        {"lat", "37.497900"},
        {"lng", "127.027600"},
        {"businessno", "214-81-10231"},
        {"vancompany", "한국정보통신"},
        {"vancode", "KICC0101"},
    };
}

namespace {

// The parent must already have a layout, as it is used unchecked. Adding the widget to it keeps
// the parent as its owner.
template <typename W> W *make(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(w);
    return w;
}

} // namespace

Panel::Panel() : m_window(std::make_unique<QWidget>())
{
    QWidget *p = m_window.get();
    new QVBoxLayout(p);
    OrderEntry::Controls &c = m_controls;
    c.edt_end_addr1_1 = make<QLineEdit>(p, "edt_end_addr1_1");
    c.edt_end_addr1_2 = make<QLineEdit>(p, "edt_end_addr1_2");
    c.edt_end_tel1 = make<QLineEdit>(p, "edt_end_tel1");
    c.edt_shop_name1 = make<QLineEdit>(p, "edt_shop_name1");
    c.edt_shop_code1 = make<QLineEdit>(p, "edt_shop_code1");
    c.edt_shop_addr1 = make<QLineEdit>(p, "edt_shop_addr1");
    c.edt_shop_tel1 = make<QLineEdit>(p, "edt_shop_tel1");
    c.edt_delivery_distance1 = make<MoneyEdit>(p, "edt_delivery_distance1");
    // Radio buttons exclude each other among siblings of one parent. The times and the payments
    // therefore sit in separate containers; in a shared one, choosing a payment would clear the
    // chosen time.
    auto *times = make<QWidget>(p, "pnl_time1");
    new QVBoxLayout(times);
    c.rdo_time_60 = make<QRadioButton>(times, "rdo_time_60");
    c.rdo_time_90 = make<QRadioButton>(times, "rdo_time_90");
    c.rdo_time_120 = make<QRadioButton>(times, "rdo_time_120");
    c.rdo_time_other1 = make<QRadioButton>(times, "rdo_time_other1");
    c.dtp_time_other1 = make<QDateTimeEdit>(p, "dtp_time_other1");
    c.edt_amount1 = make<MoneyEdit>(p, "edt_amount1");
    c.edt_memo1 = make<QLineEdit>(p, "edt_memo1");
    auto *payments = make<QWidget>(p, "pnl_payment1");
    new QVBoxLayout(payments);
    c.rdo_payment1_cash = make<QRadioButton>(payments, "rdo_payment1_cash");
    c.rdo_payment1_card = make<QRadioButton>(payments, "rdo_payment1_card");
    c.rdo_payment1_advance = make<QRadioButton>(payments, "rdo_payment1_advance");
    c.btn_save1 = make<QPushButton>(p, "btn_save1");
    c.btn_cancel1 = make<QPushButton>(p, "btn_cancel1");
    c.btn_juso1 = make<QPushButton>(p, "btn_juso1");
    c.btn_shop1 = make<QPushButton>(p, "btn_shop1");
    c.lbl_center_id1 = make<QLabel>(p, "lbl_center_id1");
    c.lbl_company_id1 = make<QLabel>(p, "lbl_company_id1");
    c.lbl_shop_addr1_split = make<QLabel>(p, "lbl_shop_addr1_split");
    c.lbl_shop_xy_latlng1 = make<QLabel>(p, "lbl_shop_xy_latlng1");
    c.lbl_shop_vaninfo1 = make<QLabel>(p, "lbl_shop_vaninfo1");
    c.lbl_businessno1 = make<QLabel>(p, "lbl_businessno1");
    c.lbl_end_addr1_split = make<QLabel>(p, "lbl_end_addr1_split");
    c.lbl_end_road1_split = make<QLabel>(p, "lbl_end_road1_split");
    c.lbl_end_xy_latlng1 = make<QLabel>(p, "lbl_end_xy_latlng1");
    c.cp_center1 = make<CircularGauge>(p, "cp_center1");
}

// Deleting the window deletes its controls, so pointers copied out through controls() end here.
// EntryDesk declares its entry after the panel, so the entry goes first.
Panel::~Panel() = default;

FixedClock::FixedClock(const QDateTime &start) : m_now(std::make_shared<QDateTime>(start))
{
    // The source shares the stored time with this object, so a later set() changes what the
    // program reads without installing a new source.
    AppClock::setSourceForTesting([now = m_now] { return *now; });
}

FixedClock::~FixedClock()
{
    AppClock::setSourceForTesting({});
}

LineRecorder::LineRecorder()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            // The recorder takes the socket over from the server and keeps it after a disconnect,
            // so no key in m_buffers is reused for another connection.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                QByteArray &buffer = m_buffers[socket];
                buffer += socket->readAll();
                qsizetype lf;
                while ((lf = buffer.indexOf('\n')) >= 0) {
                    // The line keeps its LF, and an unfinished rest waits for more bytes: "AB\nCD"
                    // records "AB\n" and leaves "CD". Decoding only whole lines also keeps
                    // multi-byte characters from being split.
                    m_lines << QString::fromUtf8(buffer.left(lf + 1));
                    buffer.remove(0, lf + 1);
                }
            });
        }
    });
}

DroppingOrderService::DroppingOrderService()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

// Runs on each readyRead and returns early until the request is complete. A connection serves one
// request: it ends in an abort or in a reply followed by a close.
void DroppingOrderService::take(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Stays 0 when the header is absent, which means an empty body. For "Content-Length: 42\r" the
    // text after the 15 characters of the name is trimmed to 42.
    qsizetype length = 0;
    for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line that ends the head: with headEnd 200 and a length of 50, parsing
    // waits for 254 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    const QUrlQuery form(QString::fromUtf8(buffer.mid(headEnd + 4, length)));
    // Must follow the parsing above, because `buffer` refers to the entry removed here.
    m_buffers.remove(socket);
    // The desk writes a blank as "+" before escaping it, so a "+" here is a blank.
    const auto field = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).replace(u'+', u' ');
    };
    const QString command = field("key1");
    const QString K = field("param1");
    const QString N = field("param2");
    m_commands << command;
    if (command == u"ordermasteradd") {
        if (m_storing) {
            // Stored before the connection drops, so the desk sees a failure although the order
            // exists, and a later list request can find it.
            m_stored << K + u'/' + N;
            boardtest::Order order = boardtest::order(K, N);
            order.arriveTime = QStringLiteral("2099-01-01 12:00:00");
            order.endTel = field("param15");
            order.endAnsimTel = field("param16");
            order.endAddr1 = field("param17");
            order.endAddr2 = field("param18");
            order.endAddr3 = field("param19");
            order.amount = field("param30");
            order.paymentType = field("param32");
            m_orders.insert(K + u'/' + N, order);
        }
        // Closes without writing a byte of reply. The deleteLater on disconnected is deferred, so
        // the socket is still valid on return.
        socket->abort();
        return;
    }
    std::string body;
    if (command == u"ordermasterlist" && m_orders.contains(K + u'/' + N)) {
        body = boardtest::rowsReply({m_orders.value(K + u'/' + N)});
    } else {
        body = boardtest::reply(QStringLiteral("1"), QStringLiteral("0"));
    }
    // The length counts bytes, not characters; a Korean syllable takes three in UTF-8.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" + QByteArray::fromStdString(body));
    socket->disconnectFromHost();
}

} // namespace entrytest
