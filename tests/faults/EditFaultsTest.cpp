// The edit dialog and the board's edit action against the real devserver, through a path that loses
// chosen requests or replies: a save or a cancel is reported done exactly when the service holds it, the
// other desks hear of it once and only then, a save never overwrites another desk's change, and an open
// dialog says when another desk changed or cancelled its order.

#include "../devserver/DevServerTestUtil.h"
#include "support/Controls.h"
#include "support/DevServer.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "support/TaskWait.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/ErrorReport.h"
#include "link/ManagerLink.h"
#include "orders/OrderEditAction.h"
#include "orders/ordereditu.h"
#include "service/WebPost.h"
#include "widgets/AlertWindow.h"
#include "widgets/StringGrid.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Ends a connection with a reset, as a path that broke would.
void resetSocket(QTcpSocket *socket)
{
    const linger noLinger{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
    socket->deleteLater();
}

// The path between the desk and the order service. Each request is read whole and, by its command
// ("key1"), passed on to the devserver on a connection of its own, or lost on the way there, or lost on
// the way back once the service has answered it. A loss resets the desk's connection.
class RequestRelay : public QObject
{
public:
    enum class Loss { None, Request, Reply };

    explicit RequestRelay(quint16 target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                accept(client);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    // The request with this command after `skip` others of it is lost as told.
    void lose(const QByteArray &command, Loss loss, int skip = 0)
    {
        m_losses.push_back({command, loss, skip});
    }
    // Losses told and not yet come.
    int armed() const { return int(m_losses.size()); }
    // Requests of the command the service answered, whether or not the answer reached the desk.
    int answered(const QByteArray &command) const { return m_answered.value(command); }

private:
    struct Planned
    {
        QByteArray command;
        Loss loss;
        int skip;
    };

    Loss take(const QByteArray &command)
    {
        for (auto it = m_losses.begin(); it != m_losses.end(); ++it) {
            if (it->command != command)
                continue;
            if (it->skip > 0) {
                --it->skip;
                return Loss::None;
            }
            const Loss loss = it->loss;
            m_losses.erase(it);
            return loss;
        }
        return Loss::None;
    }

    static QByteArray commandOf(const QByteArray &body)
    {
        for (const QByteArray &field : body.split('&')) {
            if (field.startsWith("key1="))
                return field.mid(5);
        }
        return {};
    }

    // The request head with "Connection: close", so that the service's answer ends with its connection.
    static QByteArray closingHead(const QByteArray &head)
    {
        QByteArray out;
        for (QByteArray line : head.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line.toLower().startsWith("connection:"))
                continue;
            out += line + "\r\n";
        }
        return out + "Connection: close\r\n\r\n";
    }

    void accept(QTcpSocket *client)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
            *buffer += client->readAll();
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer->left(headEnd + 4);
            const QList<QByteArray> lengths = headerValuesOf(head, "Content-Length");
            const qsizetype length = lengths.isEmpty() ? 0 : lengths.front().toLongLong();
            if (buffer->size() < headEnd + 4 + length)
                return;
            const QByteArray body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            const QByteArray command = commandOf(body);
            const Loss loss = take(command);
            if (loss == Loss::Request) {
                resetSocket(client);
                return;
            }
            forward(client, closingHead(head) + body, command, loss == Loss::Reply);
        });
    }

    void forward(QTcpSocket *client, const QByteArray &request, const QByteArray &command, bool loseReply)
    {
        auto *service = new QTcpSocket(this);
        auto answer = std::make_shared<QByteArray>();
        const QPointer<QTcpSocket> desk(client);
        connect(service, &QTcpSocket::connected, service, [service, request] { service->write(request); });
        connect(service, &QTcpSocket::readyRead, service,
                [service, answer] { *answer += service->readAll(); });
        connect(service, &QTcpSocket::disconnected, this, [this, service, answer, desk, command, loseReply] {
            *answer += service->readAll();
            service->deleteLater();
            ++m_answered[command];
            if (!desk)
                return;
            if (loseReply) {
                resetSocket(desk);
                return;
            }
            desk->write(*answer);
            desk->disconnectFromHost();
        });
        service->connectToHost(QHostAddress::LocalHost, m_target);
    }

    QTcpServer m_server;
    quint16 m_target;
    std::vector<Planned> m_losses;
    QMap<QByteArray, int> m_answered;
};

template <typename T>
T *child(QWidget *window, const char *name, std::source_location where = std::source_location::current())
{
    return requireChild<T>(window, name, where);
}

const QString kAgentMemo = QStringLiteral("A 데스크 메모");
const QString kOtherTelephone = QStringLiteral("010-9999-0000");
const QString kOtherDetail = QStringLiteral("지하 1층 관리실");

class EditFaults : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        if (HasFatalFailure())
            return;
        m_previousSink = ErrorReport::setSink([this](const QString &text) { reported << text; });
        m_previousBox =
            TWebPost::setErrorBoxPresenter([this](const QString &text, int) { errorBoxes << text; });
        shop = anyShop(server());
        ASSERT_FALSE(shop.empty());
        // This desk and another desk of its group on the devserver's manager server; the other desk
        // hears what this one tells and tells of its own changes.
        const ManagerSession desk{QStringLiteral("127.0.0.1"), QString::number(server().managerPort()),
                                  QStringLiteral("G-edit"), QStringLiteral("deskA"), QStringLiteral("2")};
        ManagerSession other = desk;
        other.AgentId = QStringLiteral("deskB");
        link = std::make_unique<ManagerLink>([desk] { return desk; });
        otherDesk = std::make_unique<ManagerLink>([other] { return other; });
        QObject::connect(otherDesk.get(), &ManagerLink::orderNoticeCode, otherDesk.get(),
                         [this](const QString &code, const OrderKey &key) {
                             heard << code + u'|' + key.C + u'|' + key.K + u'|' + key.N;
                         });
        link->start();
        otherDesk->start();
        ASSERT_EVENTUALLY(link->isConnected() && otherDesk->isConnected(), 15000);
        board = std::make_unique<OrderBoard>(&grid, &queue);
        action = std::make_unique<OrderEditAction>(nullptr, board.get(), link.get(), &ownerAlert);
    }
    void TearDown() override
    {
        if (link)
            link->stop();
        if (otherDesk)
            otherDesk->stop();
        ErrorReport::setSink(m_previousSink);
        TWebPost::setErrorBoxPresenter(m_previousBox);
        DeployConfig::setCurrent(DeployConfig());
    }

public:
    // The rows of the table drive the desk through these.

    // A new order at the shop, and a fresh path to the service for the desk.
    void newOrder()
    {
        N = QString::fromStdString(nextOrderNumber());
        C = QString::fromStdString(shop.at("center_id"));
        K = QString::fromStdString(shop.at("company_id"));
        created = orderForm(shop, N.toStdString());
        const DevServer::Reply added = server().command("ordermasteradd", created);
        ASSERT_TRUE(added.succeeded()) << added.body;
        relay = std::make_unique<RequestRelay>(quint16(server().httpPort()));
        DeployConfig config = server().deployConfig();
        config.orderPort = relay->port();
        DeployConfig::setCurrent(config);
    }

    // The order as the service holds it.
    Row stored() const
    {
        const DevServer::Reply info =
            server().command("ordermasterinfo", orderKeyForm(shop, N.toStdString()));
        return info.rows.empty() ? Row{} : info.rows.front();
    }

    // Another desk saves the order with one field changed, everything else as it was entered.
    void otherDeskChanges(const char *param, const QString &value) const
    {
        DevServer::Form change = orderKeyForm(shop, N.toStdString());
        for (const auto &[name, value] : created) {
            if (name.size() >= 7 && name.compare(0, 5, "param") == 0 && std::stoi(name.substr(5)) >= 15)
                change.emplace_back(name, value);
        }
        setField(change, param, value.toStdString());
        const DevServer::Reply changed = server().command("ordermasteredit", change);
        ASSERT_TRUE(changed.succeeded()) << changed.body;
    }

    // Opens the order from the board's edit action and waits until it is loaded.
    void openOrder()
    {
        run = launch(action->run({C, K, N}));
        ASSERT_EVENTUALLY(action->dialog() && action->dialog()->isLoaded() && !action->dialog()->isBusy(),
                          15000);
        dialog = action->dialog();
        closedTag = -1;
        closedAlerts.clear();
        QObject::connect(dialog, &QDialog::finished, dialog, [this] {
            closedTag = dialog->tag();
            closedAlerts = dialog->AdvAlert->messages();
        });
    }
    void pressSave() { child<QPushButton>(dialog, "btn_delivery_save")->click(); }
    void pressReload() { child<QPushButton>(dialog, "btn_reload")->click(); }
    // "배달취소" and "예" to its question.
    void pressCancel()
    {
        child<QPushButton>(dialog, "btn_delivery_cancel")->click();
        QMessageBox *question = dialog ? dialog->cancelQuestion() : nullptr;
        ASSERT_NE(question, nullptr);
        for (QAbstractButton *b : question->buttons()) {
            if (b->text() == QStringLiteral("예"))
                b->click();
        }
    }
    // Waits until the dialog's request has ended, or the dialog has closed.
    void settle() { ASSERT_EVENTUALLY(!dialog || (!dialog->isBusy() && !dialog->cancelQuestion()), 20000); }
    void typeMemo(const QString &memo) { child<QLineEdit>(dialog, "edt_memo1")->setText(memo); }

    // Everything this desk told the manager server so far has reached the other desk: a marker sent last
    // arrives after it.
    void syncNotices()
    {
        const QString marker = QStringLiteral("MARK%1").arg(++m_markers);
        link->sendOrderNotice(QStringLiteral("MR0001"), {marker, marker, marker});
        ASSERT_EVENTUALLY(heard.contains(QStringLiteral("MR0001|%1|%1|%1").arg(marker)), 15000);
    }
    int heardOfThisOrder(const QString &code) const
    {
        return int(heard.count(code + u'|' + C + u'|' + K + u'|' + N));
    }
    int noticesOfThisOrder() const
    {
        int n = 0;
        for (const QString &line : heard)
            n += line.endsWith(u'|' + C + u'|' + K + u'|' + N) ? 1 : 0;
        return n;
    }

    Row shop;
    DevServer::Form created;
    QString C, K, N;
    std::unique_ptr<RequestRelay> relay;
    std::unique_ptr<ManagerLink> link;
    std::unique_ptr<ManagerLink> otherDesk;
    QStringList heard;
    TWebPost post;
    PostQueue queue{&post};
    StringGrid grid;
    std::unique_ptr<OrderBoard> board;
    AlertWindow ownerAlert;
    std::unique_ptr<OrderEditAction> action;
    std::shared_ptr<Outcome> run;
    QPointer<Tordereditf> dialog;
    // The dialog's tag and alerts when it closed.
    int closedTag = -1;
    QStringList closedAlerts;
    QStringList reported;
    QStringList errorBoxes;

private:
    ErrorReport::Sink m_previousSink;
    TWebPost::ErrorBoxPresenter m_previousBox;
    int m_markers = 0;
};

using Loss = RequestRelay::Loss;

TEST_F(EditFaults, ChangesAreReportedDoneExactlyWhenTheServiceHoldsThem)
{
    const struct
    {
        const char *name;
        // Drives the open dialog; asserts what the agent sees on the way.
        std::function<void(EditFaults &)> act;
        int tag;           // the dialog's tag once it closed; 0: the agent closed it
        const char *heard; // the one notice the other desks hear of the order; nullptr: none
        int edits;         // "ordermasteredit" the service answered through the desk's path
        int cancels;       // "ordermastercancel" the same
        QString memo;      // held afterwards
        QString telephone; // held afterwards; empty: as entered
        const char *state; // held afterwards
    } cases[] = {
        {"save, reply lost after the service applied it",
         [](EditFaults &t) {
             t.relay->lose("ordermasteredit", Loss::Reply);
             t.typeMemo(kAgentMemo);
             t.pressSave();
         },
         1, "MR0002", 1, 0, kAgentMemo, QString(), "1"},
        {"save, request lost, then pressed again",
         [](EditFaults &t) {
             t.relay->lose("ordermasteredit", Loss::Request);
             t.typeMemo(kAgentMemo);
             t.pressSave();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_TRUE(t.dialog->noticeText().contains(QStringLiteral("수정 내용이 저장되지 않았습니다")))
                 << t.dialog->noticeText().toStdString();
             EXPECT_EQ(QString::fromStdString(t.stored().at("memo1")),
                       QString::fromStdString(field(t.created, "param26")));
             ASSERT_NO_FATAL_FAILURE(t.syncNotices());
             EXPECT_EQ(t.noticesOfThisOrder(), 0);
             t.pressSave();
         },
         1, "MR0002", 1, 0, kAgentMemo, QString(), "1"},
        {"save, reply lost and the check after it lost too, then pressed again",
         [](EditFaults &t) {
             t.relay->lose("ordermasteredit", Loss::Reply);
             // The first read goes before the save; the one after it is lost.
             t.relay->lose("ordermasterinfo", Loss::Reply, 1);
             t.typeMemo(kAgentMemo);
             t.pressSave();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_TRUE(t.dialog->noticeText().contains(QStringLiteral("수정 결과를 확인하지 못했습니다")))
                 << t.dialog->noticeText().toStdString();
             EXPECT_EQ(t.dialog->tag(), 0);
             // The second press finds the first one arrived and sends nothing again.
             t.pressSave();
         },
         1, "MR0002", 1, 0, kAgentMemo, QString(), "1"},
        {"cancel, reply lost after the service applied it",
         [](EditFaults &t) {
             t.relay->lose("ordermastercancel", Loss::Reply);
             t.pressCancel();
         },
         2, "MR0003", 0, 1, QString(), QString(), "9"},
        {"cancel, request lost, then pressed again",
         [](EditFaults &t) {
             t.relay->lose("ordermastercancel", Loss::Request);
             t.pressCancel();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_TRUE(t.dialog->noticeText().contains(QStringLiteral("배달취소가 처리되지 않았습니다")))
                 << t.dialog->noticeText().toStdString();
             EXPECT_EQ(t.stored().at("state2"), "1");
             t.pressCancel();
         },
         2, "MR0003", 0, 1, QString(), QString(), "9"},
        {"cancel, reply lost and the check after it lost too, then pressed again",
         [](EditFaults &t) {
             t.relay->lose("ordermastercancel", Loss::Reply);
             t.relay->lose("ordermasterinfo", Loss::Reply);
             t.pressCancel();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_TRUE(
                 t.dialog->noticeText().contains(QStringLiteral("배달취소 결과를 확인하지 못했습니다")))
                 << t.dialog->noticeText().toStdString();
             EXPECT_EQ(t.stored().at("state2"), "9");
             // The service refuses the second as already cancelled: that is the first one's doing.
             t.pressCancel();
         },
         2, "MR0003", 0, 2, QString(), QString(), "9"},
        {"another desk changed the order before the save",
         [](EditFaults &t) {
             ASSERT_NO_FATAL_FAILURE(t.otherDeskChanges("param15", kOtherTelephone));
             t.typeMemo(kAgentMemo);
             t.pressSave();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_EQ(t.relay->answered("ordermasteredit"), 0);
             const QString notice = t.dialog->noticeText();
             EXPECT_TRUE(notice.contains(QStringLiteral("다른 곳에서 이 주문을 바꾸어")))
                 << notice.toStdString();
             EXPECT_TRUE(notice.contains(QStringLiteral("· 고객전화: 010-1234-5678 → ") + kOtherTelephone))
                 << notice.toStdString();
             EXPECT_EQ(notice.count(u'\n'), 1) << "one line per changed field: " << notice.toStdString();
             EXPECT_TRUE(child<QPushButton>(t.dialog, "btn_reload")->isVisible());
             // The other desk's telephone comes in; the agent's memo stays.
             t.pressReload();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_EQ(child<QLineEdit>(t.dialog, "edt_end_tel1")->text(), kOtherTelephone);
             EXPECT_EQ(child<QLineEdit>(t.dialog, "edt_memo1")->text(), kAgentMemo);
             EXPECT_FALSE(child<QPushButton>(t.dialog, "btn_reload")->isVisible());
             t.pressSave();
         },
         1, "MR0002", 1, 0, kAgentMemo, kOtherTelephone, "1"},
        {"another desk changed only the detail address before the save",
         [](EditFaults &t) {
             ASSERT_NO_FATAL_FAILURE(t.otherDeskChanges("param19", kOtherDetail));
             t.typeMemo(kAgentMemo);
             t.pressSave();
             ASSERT_NO_FATAL_FAILURE(t.settle());
             EXPECT_EQ(t.relay->answered("ordermasteredit"), 0);
             const QString notice = t.dialog->noticeText();
             EXPECT_TRUE(notice.contains(QStringLiteral("· 상세주소: ") +
                                         QString::fromStdString(field(t.created, "param19")) +
                                         QStringLiteral(" → ") + kOtherDetail))
                 << notice.toStdString();
             EXPECT_EQ(notice.count(u'\n'), 1) << "one line per changed field: " << notice.toStdString();
             EXPECT_EQ(QString::fromStdString(t.stored().at("end_addr3")), kOtherDetail);
             child<QPushButton>(t.dialog, "btn_close")->click();
         },
         0, nullptr, 0, 0, QString(), QString(), "1"},
        {"MR0002 for the open order",
         [](EditFaults &t) {
             t.otherDesk->sendOrderNotice(QStringLiteral("MR0002"), {t.C, t.K, t.N});
             ASSERT_EVENTUALLY(
                 t.dialog->noticeText().contains(QStringLiteral("다른 곳에서 이 주문을 바꾸었습니다")),
                 15000);
             EXPECT_TRUE(child<QPushButton>(t.dialog, "btn_reload")->isVisible());
             child<QPushButton>(t.dialog, "btn_close")->click();
         },
         0, nullptr, 0, 0, QString(), QString(), "1"},
        {"MR0003 for the open order",
         [](EditFaults &t) {
             t.otherDesk->sendOrderNotice(QStringLiteral("MR0003"), {t.C, t.K, t.N});
             ASSERT_EVENTUALLY(
                 t.dialog->noticeText().contains(QStringLiteral("다른 곳에서 이 배달을 취소했습니다")),
                 15000);
             child<QPushButton>(t.dialog, "btn_close")->click();
         },
         0, nullptr, 0, 0, QString(), QString(), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(newOrder());
        ASSERT_NO_FATAL_FAILURE(openOrder());
        ASSERT_NO_FATAL_FAILURE(c.act(*this));
        ASSERT_TRUE(finish(run, 30000))
            << "the dialog is still open: " << (dialog ? dialog->noticeText() : QString()).toStdString();
        EXPECT_EQ(closedTag, c.tag);
        EXPECT_TRUE(closedAlerts.isEmpty()) << closedAlerts.join(u'\n').toStdString();
        EXPECT_EQ(relay->armed(), 0) << "every planned loss came";
        ASSERT_NO_FATAL_FAILURE(syncNotices());
        EXPECT_EQ(noticesOfThisOrder(), c.heard ? 1 : 0) << heard.join(u' ').toStdString();
        if (c.heard) {
            EXPECT_EQ(heardOfThisOrder(QString::fromLatin1(c.heard)), 1);
        }
        EXPECT_EQ(relay->answered("ordermasteredit"), c.edits);
        EXPECT_EQ(relay->answered("ordermastercancel"), c.cancels);
        const Row now = stored();
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.at("state2"), c.state);
        EXPECT_EQ(QString::fromStdString(now.at("memo1")),
                  c.memo.isEmpty() ? QString::fromStdString(field(created, "param26")) : c.memo);
        EXPECT_EQ(QString::fromStdString(now.at("end_tel")),
                  c.telephone.isEmpty() ? QString::fromStdString(field(created, "param15")) : c.telephone);
        EXPECT_TRUE(ownerAlert.messages().isEmpty()) << ownerAlert.messages().join(u'\n').toStdString();
        EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(u'\n').toStdString();
        heard.clear();
        reported.clear();
    }
}

// Another desk saves the same order while this desk's save is on its way: the order is read once more
// after the save, and the status line names every field that is not what this desk sent, the one the
// agent left alone (the telephone) and the one the other desk's save put back (the memo).
TEST_F(EditFaults, ASaveCrossedByAnotherDesksSaveNamesTheFields)
{
    const struct
    {
        const char *name;
        bool otherDeskSaves; // after the service stored this desk's save, before this desk reads it again
        QString said;        // at the end of the status line; empty: no overlap is said
    } cases[] = {
        {"another desk saves meanwhile", true,
         QStringLiteral(". 다른 상담원의 변경과 겹쳤습니다: 고객전화, 메모사항")},
        {"nobody else saves", false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(newOrder());
        // The desk's path to the service holds the reading that follows the save, so that the other
        // desk's save lands in the window the protocol leaves open.
        FaultRelay path;
        path.setTarget(quint16(server().httpPort()));
        DeployConfig config = DeployConfig::current();
        config.orderPort = path.port();
        DeployConfig::setCurrent(config);
        path.addRule(
            [&path](const FaultRelay::Request &r) {
                if (r.field(QStringLiteral("key1")) != u"ordermasterinfo")
                    return false;
                for (const FaultRelay::Seen &seen : path.seen()) {
                    if (seen.request.field(QStringLiteral("key1")) == u"ordermasteredit")
                        return true;
                }
                return false;
            },
            FaultRelay::Fault::Hold);
        QStringList statusLines;
        const QMetaObject::Connection heardStatus =
            QObject::connect(action.get(), &OrderEditAction::statusMessage, action.get(),
                             [&statusLines](const QString &text) { statusLines << text; });
        ASSERT_NO_FATAL_FAILURE(openOrder());
        typeMemo(kAgentMemo);
        pressSave();
        ASSERT_EVENTUALLY(path.held() == 1, 15000) << "the save is read once more after it";
        EXPECT_EQ(QString::fromStdString(stored().at("memo1")), kAgentMemo) << "this desk's save is in";
        if (c.otherDeskSaves) {
            ASSERT_NO_FATAL_FAILURE(otherDeskChanges("param15", kOtherTelephone));
        }
        path.release();
        ASSERT_TRUE(finish(run, 30000));
        EXPECT_EQ(closedTag, 1);
        ASSERT_EQ(statusLines.size(), 1);
        EXPECT_TRUE(statusLines[0].startsWith(QStringLiteral("주문이 수정되었습니다: ")))
            << statusLines[0].toStdString();
        if (c.said.isEmpty())
            EXPECT_FALSE(statusLines[0].contains(QStringLiteral("겹쳤습니다")))
                << statusLines[0].toStdString();
        else
            EXPECT_TRUE(statusLines[0].endsWith(c.said)) << statusLines[0].toStdString();
        QObject::disconnect(heardStatus);
        EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
        reported.clear();
        heard.clear();
    }
}

} // namespace
