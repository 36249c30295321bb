// The search dialog and the address entry against real sockets: loopback servers for the request on the
// wire and for hostile replies, and the devserver for the whole entry.
#include "geo/AddressEntry.h"
#include "geo/GeoConv.h"
#include "geo/jusou.h"

#include "Controls.h"
#include "DevServer.h"
#include "Eventually.h"
#include "common/DeployConfig.h"
#include "common/DeskError.h"
#include "common/func.h"
#include "support/FaultRelay.h"
#include "support/LoopbackServers.h"
#include "support/QStringPrinter.h"
#include "widgets/AlertWindow.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The main window's part of the order entry panel, in a plain widget.
struct Panel
{
    // Declared first because the widgets below take it as their parent while the members are
    // initialised in order. It also deletes them, so a Panel must outlive the dialog or entry that
    // was given its fields.
    QWidget window;
    QLineEdit *addr1 = new QLineEdit(&window);
    QLineEdit *addr2 = new QLineEdit(&window);
    QPushButton *juso = new QPushButton(QStringLiteral("주소입력"), &window);
    QLabel *split = new QLabel(&window);
    QLabel *roadSplit = new QLabel(&window);
    QLabel *endXy = new QLabel(&window);
    QLabel *shopXy = new QLabel(&window);
    QLineEdit *distance = new QLineEdit(&window);

    // The pointers are matched to AddressPanel by position. Several share a type, so two swapped
    // labels would still compile.
    AddressPanel fields() const { return {addr1, addr2, juso, split, roadSplit, endXy, shopXy, distance}; }
};

// The default argument is evaluated at the call, so the location handed to requireChild is the
// test's line and not this helper's.
template <typename T>
T *child(QWidget *dialog, const char *name, std::source_location where = std::source_location::current())
{
    return requireChild<T>(dialog, name, where);
}

// Types text as the keyboard does, Korean included (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // One key click goes out per UTF-16 unit, which suits Hangul syllables; a character outside
    // the basic plane would arrive as two halves.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Returns as soon as the click is handled, before an answer can be there, so callers wait for
// isSearching() to turn false and then for the rows or the note they expect. A disabled button
// ignores click(), so this cannot start a search while one is running.
void search(Tjusof *dialog, const QString &province, const QString &keyword)
{
    child<QComboBox>(dialog, "cbx_sido")->setCurrentText(province);
    child<QLineEdit>(dialog, "edt_keyword")->setText(keyword);
    child<QPushButton>(dialog, "btn_search")->click();
}

// The length is taken from the bytes and not from the characters; a Hangul syllable is three bytes
// in UTF-8. Because it is computed from the body passed in, even a mutilated body arrives as a
// complete HTTP reply.
QByteArray httpReply(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// One match whose two forms differ in name and number, 마바로 23 for the road and 사아리 123 for the
// lot, so a test can tell which form landed in a field. The second road part is empty.
const char *const kOneMatch =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><results><common><errorCode>0</errorCode><errorMessage>정상"
    "</errorMessage></common><juso><roadAddr>경기도 가나군 다라읍 마바로 23</roadAddr><roadAddrPart1>경기도 "
    "가나군 "
    "다라읍 마바로 23</roadAddrPart1><roadAddrPart2></roadAddrPart2><jibunAddr>경기도 가나군 다라읍 사아리 "
    "123"
    "</jibunAddr><zipNo>12345</zipNo></juso></results>";

// Sends an endless body: a head that promises `total` bytes, then blocks as fast as the reader takes them.
class FloodServer : public QObject
{
public:
    // With trickleMs at 0 the server floods: the first send primes a loop in which each
    // bytesWritten queues another 64 KiB block. Otherwise a timer sends 8 bytes per tick. The
    // filler is blanks after an open results element, so the XML stays well-formed as far as it
    // goes and a reader gets no syntax error to stop on.
    explicit FloodServer(qint64 total, int trickleMs = 0) : m_total(total), m_trickleMs(trickleMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Only the latest connection is remembered, and peerClosed() reports on that one.
                m_socket = s;
                s->setParent(this);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                         QByteArray::number(m_total) + "\r\n\r\n<?xml version=\"1.0\"?><results>");
                if (m_trickleMs > 0) {
                    auto *timer = new QTimer(s);
                    connect(timer, &QTimer::timeout, s, [this, s] { send(s, 8); });
                    timer->start(m_trickleMs);
                } else {
                    connect(s, &QTcpSocket::bytesWritten, s, [this, s] { send(s, 64 * 1024); });
                    send(s, 64 * 1024);
                }
            }
        });
    }
    // Chosen by the system, since listen() is given no port; tests can run side by side without
    // colliding.
    quint16 port() const { return m_server.serverPort(); }
    qint64 sent() const { return m_sent; }
    // Also true while no client has connected yet, so the answer means something only after a
    // request has reached the server.
    bool peerClosed() const { return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState; }

private:
    // Does nothing once the peer has gone, the promised total is reached, or more than 256 KiB
    // waits unsent. The last limit ties the flood to the reader's pace and bounds memory: the
    // check comes before the write, so at most 256 + 64 = 320 KiB can be queued. A skipped send
    // does not stall the flood, because the bytesWritten that drains the buffer calls again.
    void send(QTcpSocket *s, int size)
    {
        if (s->state() != QAbstractSocket::ConnectedState || m_sent >= m_total ||
            s->bytesToWrite() > 256 * 1024)
            return;
        const QByteArray block(size, ' ');
        m_sent += s->write(block);
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    qint64 m_total;
    int m_trickleMs;
    // Bytes handed to the socket, including those still queued in it and not the head, so it is an
    // upper estimate of the filler the client has read.
    qint64 m_sent = 0;
};

class SearchDialog : public ::testing::Test
{
protected:
    // A test may already have deleted its dialog; the QPointer is then null and the delete does
    // nothing. Pending events run before the check, which fails a test that leaves a window on
    // screen.
    void TearDown() override
    {
        delete m_dialog;
        QApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
    // Overwrites m_dialog, so a test that opens several dialogs has to delete the previous one
    // first. The key holds "+" and "=" on purpose: both change when encoded, which makes an
    // unencoded key visible in the request line.
    Tjusof *open(quint16 port)
    {
        m_dialog = new Tjusof(m_panel.fields(), RoadAddressService{QStringLiteral("127.0.0.1:%1").arg(port),
                                                                   QStringLiteral("KEY+1=")});
        m_dialog->open();
        return m_dialog;
    }
    QString note() { return child<QLabel>(m_dialog, "lbl_search_note")->text(); }
    StringGrid *grid() { return child<StringGrid>(m_dialog, "grid_juso"); }

    Panel m_panel;
    QPointer<Tjusof> m_dialog;
};

TEST_F(SearchDialog, LooksAsTheAgentKnowsIt)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    EXPECT_EQ(d->windowTitle(), u"주소 찾기");
    QComboBox *sido = child<QComboBox>(d, "cbx_sido");
    // Seventeen provinces after one empty entry, which is the state of no province chosen.
    ASSERT_EQ(sido->count(), 18);
    EXPECT_EQ(sido->currentIndex(), 0);
    EXPECT_EQ(sido->itemText(0), QString());
    EXPECT_EQ(sido->itemText(1), u"서울특별시");
    EXPECT_EQ(sido->itemText(17), u"충청북도");
    EXPECT_TRUE(sido->isEditable());
    EXPECT_EQ(sido->lineEdit()->placeholderText(), u"권역 선택/입력");
    EXPECT_EQ(child<QLineEdit>(d, "edt_keyword")->placeholderText(), u"건물명, 도로명+건물번호,주소+번지 ");
    EXPECT_EQ(child<QPushButton>(d, "btn_search")->text(), u"찾 기");
    EXPECT_EQ(child<QPushButton>(d, "btn_save")->text(), u"입 력");
    EXPECT_EQ(child<QPushButton>(d, "btn_close")->text(), u"닫 기");
    StringGrid *g = grid();
    ASSERT_EQ(g->colCount(), 14);
    EXPECT_EQ(g->cell(0, 0), u"도로명 주소");
    EXPECT_EQ(g->cell(13, 0), u"세부주소");
    // Columns 0 and 1, the road-name and the lot-number form, are the ones the agent sees. The
    // other twelve have no width but still carry data: column 6 a name and column 7 a number,
    // which tests below read.
    EXPECT_EQ(g->colWidth(0), 375);
    EXPECT_EQ(g->colWidth(1), 375);
    for (int col = 2; col < 14; ++col)
        EXPECT_EQ(g->colWidth(col), 0) << col;
}

TEST_F(SearchDialog, SendsTheServicesRequestAndFillsTheGrid)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    child<QComboBox>(d, "cbx_sido")->setCurrentText(QStringLiteral("경기도"));
    QLineEdit *keyword = child<QLineEdit>(d, "edt_keyword");
    keyword->setText(QStringLiteral(" 마바로 23 "));
    QTest::keyClick(keyword, Qt::Key_Return); // Enter in the keyword box searches
    // Both conditions are needed: isSearching() is also false before a search begins, and a filled
    // first row proves that the answer was taken in.
    ASSERT_EVENTUALLY(!d->isSearching() && grid()->cell(0, 1) != QString(), 20000);
    const QByteArray requestLine = server.lastHead().left(server.lastHead().indexOf("\r\n"));
    // The blanks around the typed keyword are gone, the province stands before it joined by one
    // "+", and the Hangul goes out as percent-encoded UTF-8, nine bytes for 경기도. The doubled "&"
    // before keyword is part of the expected line.
    EXPECT_EQ(requestLine.toStdString(),
              "GET /addrlink/addrLinkApi.do?confmKey=KEY%2B1%3D&currentPage=1&countPerPage=100&&keyword="
              "%EA%B2%BD%EA%B8%B0%EB%8F%84+%EB%A7%88%EB%B0%94%EB%A1%9C+23 HTTP/1.1");
    // The header is row 0 of cell(), so one match makes two rows. The model's own indexes leave
    // the header out: its row 0 is the grid's row 1.
    EXPECT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(grid()->cell(1, 1), u"경기도 가나군 다라읍 사아리 123");
    EXPECT_EQ(grid()->cell(6, 1), u"마바로");
    EXPECT_TRUE(note().isEmpty());

    // The lot-number column commits the lot-number form; the empty detail comes from the whole address.
    grid()->setCurrentIndex(grid()->model()->index(0, 1));
    child<QPushButton>(d, "btn_save")->click();
    EXPECT_EQ(m_panel.addr1->text(), u"경기 가나군 다라읍 사아리 123");
    EXPECT_EQ(m_panel.addr2->text(), QString());
    // The chosen form goes to split and the other one to roadSplit, each as name and number around
    // a bar. Here the lot form was chosen, so roadSplit holds the road; a choice in column 0 fills
    // them the other way round.
    EXPECT_EQ(m_panel.split->text(), u"경기 가나군 다라읍 사아리|123");
    EXPECT_EQ(m_panel.roadSplit->text(), u"마바로|23");
    // Tag 1 on the button marks that an address was committed. Without an AddressEntry to act on
    // it, it stays at 1.
    EXPECT_EQ(buttonTag(m_panel.juso), 1);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
}

// The query reaches the service as UrlEncodeText writes it, character classes the URL handling could
// rewrite included. The one exception is "~": Qt's URL type always turns "%7E" into the "~" it stands
// for, which every HTTP server reads as the same character.
TEST_F(SearchDialog, TheQueryGoesOutAsEncoded)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    // Starts with a blank that has to be trimmed and ends with a character outside the basic
    // plane, which must go out as the four bytes F0 9F 98 80 and not as two encoded surrogates.
    search(d, QStringLiteral("서울특별시"),
           QStringLiteral(" a~b !$'()*-.@_&=#%/?[]{}|\\^`\"<>:;,+ 서") + QString::fromUcs4(U"\U0001F600"));
    ASSERT_EVENTUALLY(!d->isSearching() && server.requests() == 1, 20000);
    const QByteArray head = server.lastHead();
    // Adjacent literals are joined, so the lone "%" that ends one line and the "5E" that starts
    // the next form %5E. Of the punctuation, !$'()*-.@_ stays as typed.
    const QByteArray expected =
        "GET /addrlink/addrLinkApi.do?confmKey=KEY%2B1%3D&currentPage=1&countPerPage=100&&keyword="
        "%EC%84%9C%EC%9A%B8%ED%8A%B9%EB%B3%84%EC%8B%9C+a%7Eb+!$'()*-.@_%26%3D%23%25%2F%3F%5B%5D%7B%7D%7C%5C%"
        "5E%60"
        "%22%3C%3E%3A%3B%2C%2B+%EC%84%9C%F0%9F%98%80 HTTP/1.1";
    EXPECT_EQ(head.left(head.indexOf("\r\n")).toStdString(),
              QByteArray(expected).replace("%7E", "~").toStdString());
}

TEST_F(SearchDialog, EmptyKeywordAlertsAndLeavesTheGrid)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    // A leftover row from an earlier search, to show that a refused search leaves the list as it
    // was. An empty province, tested below, does clear it.
    grid()->setCell(0, 1, QStringLiteral("지난 검색"));
    search(d, QStringLiteral("서울특별시"), QStringLiteral("   "));
    ASSERT_FALSE(d->AdvAlert->messages().isEmpty());
    EXPECT_TRUE(d->AdvAlert->messages().first().contains(u"[주소검색]"));
    EXPECT_TRUE(
        d->AdvAlert->messages().first().contains(u"건물명, 도로명+건물번호, 주소+번지를 입력하세요."));
    EXPECT_EQ(grid()->cell(0, 1), u"지난 검색");
    EXPECT_FALSE(d->isSearching());
    EXPECT_EQ(server.requests(), 0);
    d->AdvAlert->hide();
}

TEST_F(SearchDialog, EmptyProvinceClearsTheGridAndAsksNothing)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    // Five rows with text in the third match row, so a reset that blanked just the first row would
    // show in the row count.
    grid()->setRowCount(5);
    grid()->setCell(0, 3, QStringLiteral("지난 검색"));
    search(d, QString(), QStringLiteral("마바로"));
    ASSERT_EVENTUALLY(!d->isSearching(), 5000);
    // An empty list is still two rows, the header and one blank row.
    EXPECT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(grid()->cell(0, 1), QString());
    EXPECT_EQ(server.requests(), 0);
    // A missing province is told in the window's note line, while a missing keyword raises an
    // alert.
    EXPECT_EQ(note(), u"권역을 선택하세요.");
    EXPECT_TRUE(d->AdvAlert->messages().isEmpty());
    // The single empty row commits nothing.
    d->grid_jusoDblClickCell(0, 1);
    // An accepted choice would have hidden the window and set the tag to 1.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(buttonTag(m_panel.juso), 0);
}

TEST_F(SearchDialog, ASecondSearchWhileOneRunsStartsNothing)
{
    // Takes the connection and gives no answer, which keeps the search running for as long as the
    // test needs.
    SilentServer server;
    Tjusof *d = open(server.port());
    search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
    // Waits until the first request has its connection, so that the count of 1 at the end speaks
    // about the later attempts.
    ASSERT_EVENTUALLY(server.accepted() == 1, 10000);
    EXPECT_TRUE(d->isSearching());
    EXPECT_FALSE(child<QPushButton>(d, "btn_search")->isEnabled());
    // Called directly, because a click on the disabled button would not reach the handler; the
    // handler has to refuse by itself.
    d->btn_searchClick();
    QTest::keyClick(child<QLineEdit>(d, "edt_keyword"), Qt::Key_Return);
    // The window stays free meanwhile: it can be closed, and the late end touches nothing.
    d->reject();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(server.accepted(), 1);
}

// Replies that must give no record, a bounded read, a free window, and the line that says why.
TEST_F(SearchDialog, FailuresSayWhatHappened)
{
    {
        CaptureServer refused(
            httpReply("<?xml version=\"1.0\"?><results><common><totalCount>0</totalCount><errorCode>"
                      "E0001</errorCode><errorMessage>승인되지 않은 KEY 입니다.</errorMessage>"
                      "</common></results>"));
        Tjusof *d = open(refused.port());
        search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
        ASSERT_EVENTUALLY(!d->isSearching() && !note().isEmpty(), 20000);
        EXPECT_EQ(note(), u"승인되지 않은 KEY 입니다.");
        EXPECT_EQ(grid()->rowCount(), 2);
        // The dialog goes before its server leaves the scope, and before open() replaces m_dialog.
        delete m_dialog;
    }
    {
        // Nothing listens here, so the connection itself fails. That has its own line, distinct
        // from the one for a reply that came but could not be read.
        Tjusof *d = open(refusedPort());
        search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
        ASSERT_EVENTUALLY(!d->isSearching() && !note().isEmpty(), 20000);
        EXPECT_EQ(note(), u"주소 검색 서비스에 연결할 수 없습니다.");
        delete m_dialog;
    }
    {
        // Entities nested five deep: b is ten times a, c a hundred, d a thousand, e ten thousand,
        // so the three &e; in the address stand for 30,000 copies of a. The expansion has to be
        // refused as an unreadable reply, with no part of it in the grid.
        const QByteArray laughs =
            "<?xml version=\"1.0\"?><!DOCTYPE results [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b "
            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
            "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
            "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><results><juso>"
            "<roadAddr>&e;&e;&e;</roadAddr></juso></results>";
        CaptureServer hostile(httpReply(laughs));
        Tjusof *d = open(hostile.port());
        search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
        ASSERT_EVENTUALLY(!d->isSearching() && !note().isEmpty(), 20000);
        EXPECT_EQ(note(), u"주소 검색 결과를 읽을 수 없습니다.");
        EXPECT_EQ(grid()->cell(0, 1), QString());
        delete m_dialog;
    }
    {
        const QByteArray whole(kOneMatch);
        // httpReply counts the shortened body, so the transfer completes normally and just the XML
        // breaks off. This is why the unreadable-reply line is expected and not the connection
        // line, and why the match parsed before the break must not be listed.
        CaptureServer truncated(httpReply(whole.left(whole.size() - 30)));
        Tjusof *d = open(truncated.port());
        search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
        ASSERT_EVENTUALLY(!d->isSearching() && !note().isEmpty(), 20000);
        EXPECT_EQ(note(), u"주소 검색 결과를 읽을 수 없습니다.");
        EXPECT_EQ(grid()->rowCount(), 2);
        delete m_dialog;
    }
}

TEST_F(SearchDialog, AHundredMegabyteReplyIsCutOff)
{
    // 104,857,600 bytes. The limit checked below is a tenth of it, 10,485,760, which leaves ample
    // room for what sits in socket buffers at the moment the desk stops reading.
    const qint64 total = qint64(100) << 20;
    FloodServer flood(total);
    Tjusof *d = open(flood.port());
    search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
    ASSERT_EVENTUALLY(!d->isSearching(), 60000);
    EXPECT_EQ(note(), u"주소 검색 결과를 읽을 수 없습니다.");
    EXPECT_EQ(grid()->cell(0, 1), QString());
    // The desk stopped reading at its cap: the server could not get even a tenth of the body out.
    EXPECT_LT(flood.sent(), total / 10);
    // Waited for, because the server learns of the disconnect only when its own socket events are
    // processed.
    EXPECT_EVENTUALLY(flood.peerClosed(), 10000);
}

TEST_F(SearchDialog, AReplyThatNeverEndsEndsTheSearch)
{
    // Eight bytes every 200 ms are 40 bytes a second, so the promised 1 GiB would take about 310
    // days. Data keeps coming, so a time-out on silence would have no reason to fire; a limit on
    // the whole search has to end it.
    FloodServer trickle(qint64(1) << 30, 200);
    Tjusof *d = open(trickle.port());
    search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
    ASSERT_EVENTUALLY(d->isSearching(), 5000);
    // The window answers while the reply trickles in.
    bool ticked = false;
    // The tick can arrive only if the event loop is turning, and the check after it shows that the
    // search was still running then.
    QTimer::singleShot(50, d, [&ticked] { ticked = true; });
    EXPECT_EVENTUALLY(ticked, 5000);
    EXPECT_TRUE(d->isSearching());
    ASSERT_EVENTUALLY(!d->isSearching(), 30000);
    // Running out of time is reported like a failed connection, unlike the size cap above, which
    // says the reply cannot be read.
    EXPECT_EQ(note(), u"주소 검색 서비스에 연결할 수 없습니다.");
    EXPECT_TRUE(child<QPushButton>(d, "btn_search")->isEnabled());
}

// A reply of the service's shape with `count` matches on one road, numbered 1 up.
QByteArray matchesReply(int count)
{
    // Carries no total count, so what the grid shows has to come from the matches themselves. The
    // number i stands in both forms, which lets a test recognise a match by its position.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><results><common><errorCode>0</errorCode>"
                     "<errorMessage>정상</errorMessage></common>";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<juso><roadAddr>경기도 가나군 다라읍 마바로 " + n +
               "</roadAddr><roadAddrPart1>경기도 가나군 다라읍 마바로 " + n +
               "</roadAddrPart1><roadAddrPart2></roadAddrPart2><jibunAddr>경기도 가나군 다라읍 사아리 " + n +
               "</jibunAddr><zipNo>12345</zipNo></juso>";
    }
    return xml + "</results>";
}

TEST_F(SearchDialog, TheFirstMatchIsCurrentSoTheSaveButtonOrEnterCommitsIt)
{
    const struct
    {
        const char *name;
        // The one step that differs between the cases: how the agent accepts the current match.
        std::function<void(Tjusof *, StringGrid *)> press;
    } cases[] = {
        {"입 력",
         [](Tjusof *d, StringGrid *) {
             child<QPushButton>(d, "btn_save")->click();
         }},
        {"Enter on the list",
         [](Tjusof *d, StringGrid *g) {
             // Down goes from the keyword box into the matches, on the current one.
             QTest::keyClick(child<QLineEdit>(d, "edt_keyword"), Qt::Key_Down);
             // Focus has moved to the list while the current cell is still the first match, so
             // Down did not also step to the second one.
             EXPECT_EQ(d->focusWidget(), g);
             EXPECT_EQ(g->currentIndex(), g->model()->index(0, 0));
             QTest::keyClick(g, Qt::Key_Return);
         }},
        {"Enter in the keyword box, the keyword unchanged",
         [](Tjusof *d, StringGrid *) {
             // The same key that started a search commits here, because the keyword is the one
             // already searched. The request count checked below tells the two apart.
             QTest::keyClick(d->focusWidget(), Qt::Key_Return);
         }},
    };
    for (const auto &c : cases) {
        CaptureServer server(httpReply(matchesReply(3)));
        Tjusof *d = open(server.port());
        search(d, QStringLiteral("경기도"), QStringLiteral("마바로"));
        // Three matches and the header.
        ASSERT_EVENTUALLY(!d->isSearching() && grid()->rowCount() == 4, 20000) << c.name;
        EXPECT_EQ(grid()->currentIndex(), grid()->model()->index(0, 0)) << c.name; // row 1, column 0
        // The agent goes on typing where they typed.
        EXPECT_EQ(d->focusWidget(), child<QLineEdit>(d, "edt_keyword")) << c.name;
        c.press(d, grid());
        EXPECT_EQ(server.requests(), 1) << c.name;
        // Column 0 chose the road-name form of the first match.
        EXPECT_EQ(m_panel.addr1->text(), u"경기 가나군 다라읍 마바로 1") << c.name;
        // The road form was chosen, so this label holds the other form, the lot name and its
        // number.
        EXPECT_EQ(m_panel.roadSplit->text(), u"사아리|1") << c.name;
        EXPECT_EQ(buttonTag(m_panel.juso), 1) << c.name;
        EXPECT_EQ(d->result(), QDialog::Accepted) << c.name;
        delete m_dialog;
        // The panel is shared by the cases. With the tag and the address left in place, a case
        // that committed nothing would pass on the values of the one before.
        setButtonTag(m_panel.juso, 0);
        m_panel.addr1->clear();
    }
}

TEST_F(SearchDialog, EnterInTheProvinceBoxGoesToTheKeywordBox)
{
    CaptureServer server(httpReply(kOneMatch));
    Tjusof *d = open(server.port());
    QComboBox *sido = child<QComboBox>(d, "cbx_sido");
    sido->setFocus();
    // The text goes to whatever widget has the focus, here and after Enter, so the test also fails
    // if the focus does not move as expected.
    typeText(d->focusWidget(), QStringLiteral("경기도"));
    QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(d->focusWidget(), child<QLineEdit>(d, "edt_keyword"));
    EXPECT_EQ(sido->currentText(), u"경기도");
    EXPECT_EQ(sido->count(), 18); // the typed text joined no list
    typeText(d->focusWidget(), QStringLiteral("마바로"));
    QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!d->isSearching() && grid()->rowCount() == 2 && !grid()->cell(0, 1).isEmpty(), 20000);
    // The blank that ends the expected text is the one before HTTP/1.1, so nothing may follow the
    // keyword.
    EXPECT_TRUE(
        server.lastHead().contains("keyword=%EA%B2%BD%EA%B8%B0%EB%8F%84+%EB%A7%88%EB%B0%94%EB%A1%9C "));
}

TEST_F(SearchDialog, AtMostAPageOfMatchesReachesTheGrid)
{
    CaptureServer server(httpReply(matchesReply(150)));
    Tjusof *d = open(server.port());
    search(d, QStringLiteral("경기도"), QStringLiteral("마바로"));
    ASSERT_EVENTUALLY(!d->isSearching() && grid()->rowCount() > 2, 20000);
    // Of 150 matches the first kMaxRoadAddressMatches are kept. They are numbered from 1, so the
    // number 100 in the last row shows both the size of the limit and that the surplus was cut
    // from the end. The cut is not mentioned in the note line.
    EXPECT_EQ(grid()->rowCount(), 1 + kMaxRoadAddressMatches);
    EXPECT_EQ(grid()->cell(7, kMaxRoadAddressMatches), u"100");
    EXPECT_TRUE(note().isEmpty());
}

const QString kLocating =
    QStringLiteral("주소의 좌표를 찾는 중입니다. 끝날 때까지 배달입력과 매장선택은 기다립니다.");

// The devserver's first match for 테헤란로 in Seoul is 테헤란로 61, which the converter places at
// X 313624.37590..., Y 544835.68282...; this shop stands 300 m east and 400 m north of it.
const QString kShopNearTheFirstMatch = QStringLiteral("37.5052|127.0242|313924.3759|545235.68282");
const QString kDistanceToTheFirstMatch = QStringLiteral("500");

// The whole entry against the devserver: search, commit, geocode, the coordinates and the distance.
class AddressEntryDevServer : public DevServerSuite
{
protected:
    // The base class comes first, since the configuration is taken from its server. The current
    // configuration is shared state, so the old one is kept and put back in TearDown.
    void SetUp() override
    {
        DevServerSuite::SetUp();
        m_previous = DeployConfig::current();
        DeployConfig::setCurrent(server().deployConfig());
    }
    void TearDown() override
    {
        DeployConfig::setCurrent(m_previous);
        QApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
    // The address entry of a panel, with the status lines it wrote and whether it has finished.
    struct EntryRun
    {
        // The entry gets the converter through a function and the panel's window as its parent
        // object. Panel and converter therefore have to outlive the run; the tests declare the
        // panel first, and the converter belongs to the fixture.
        EntryRun(Panel &panel, const AddressEntry::Services &services, TGeoConv *conv)
            : entry(
                  panel.fields(), services, [conv] { return conv; }, &panel.window)
        {
            QObject::connect(&entry, &AddressEntry::statusMessage, &entry, [this](const QString &text) {
                // The hook runs before the line is recorded, so a hook that throws leaves notes
                // without that line.
                if (onNote)
                    onNote(text);
                notes.append(text);
            });
            QObject::connect(&entry, &AddressEntry::entryFinished, &entry, [this] { finished = true; });
        }
        std::function<void(const QString &)> onNote;
        QStringList notes;
        bool finished = false;
        // Declared last, so it is built after the members its signals write to and destroyed
        // before them.
        AddressEntry entry;
    };

    // Reads the configuration that SetUp made current and returns a fresh copy, which a test can
    // spoil, with a wrong key or another server, without touching the next one.
    AddressEntry::Services services() const
    {
        const DeployConfig &c = DeployConfig::current();
        return {{c.jusoServer, c.jusoApiKey}, {c.geocodeServer, c.daumMapKey}};
    }

    DeployConfig m_previous;
    // From geographic WGS84 to KATEC on the Bessel ellipsoid, the same conversion the entry is
    // handed, so a test can recompute the expected coordinates.
    TGeoConv m_conv{GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC};
};

TEST_F(AddressEntryDevServer, SearchCommitGeocodeAndDistance)
{
    Panel panel;
    panel.shopXy->setText(kShopNearTheFirstMatch);
    EntryRun run(panel, services(), &m_conv);
    AddressEntry &entry = run.entry;
    const QStringList &notes = run.notes;
    // References, not copies: they follow the run while events are processed.
    const bool &finished = run.finished;

    entry.btn_juso1Click();
    Tjusof *d = entry.dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EVENTUALLY(d->isVisible(), 5000);
    search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
    StringGrid *g = child<StringGrid>(d, "grid_juso");
    ASSERT_EVENTUALLY(!d->isSearching() && g->rowCount() > 2, 90000);
    // At most a page of 100 matches and the header.
    EXPECT_LE(g->rowCount(), 101);
    EXPECT_TRUE(child<QLabel>(d, "lbl_search_note")->text().isEmpty());
    const QString road = g->cell(0, 1);
    ASSERT_TRUE(road.contains(u"테헤란로"));

    // Column 0 takes the road-name form of the first match.
    d->grid_jusoDblClickCell(0, 1);
    ASSERT_EVENTUALLY(finished, 30000);
    // The line that said the order waits for the coordinates is cleared once they are in.
    EXPECT_EQ(notes, (QStringList{kLocating, QString()}));
    EXPECT_TRUE(panel.addr1->text().startsWith(u"서울 강남구 테헤란로 "));
    // The commit set the tag to 1; a finished entry has put it back to 0 and given the button
    // back.
    EXPECT_EQ(buttonTag(panel.juso), 0);
    EXPECT_TRUE(panel.juso->isEnabled());

    // Four fields around bars: latitude, longitude, then the projected x and y.
    const QString label = panel.endXy->text();
    const double lat = GetToken(label, 0, u'|').toDouble();
    const double lng = GetToken(label, 1, u'|').toDouble();
    EXPECT_NEAR(lat, 37.5, 0.05);
    EXPECT_NEAR(lng, 127.04, 0.06);
    double x = 0, y = 0;
    // Longitude goes in first, the reverse of the order in the label.
    m_conv.Conv(lng, lat, x, y);
    // Fifteen significant digits, cut at 20 characters. With six digits before the point that
    // makes nine after it, 16 characters in all, so the cut does not bite here.
    EXPECT_EQ(GetToken(label, 2, u'|'), QString::number(x, 'g', 15).left(20));
    EXPECT_EQ(GetToken(label, 3, u'|'), QString::number(y, 'g', 15).left(20));
    EXPECT_EQ(road, u"서울특별시 강남구 테헤란로 61 (역삼동)");
    EXPECT_EQ(panel.distance->text(), kDistanceToTheFirstMatch);
    EXPECT_EQ(panel.addr2->cursorPosition(), panel.addr2->text().size());
}

TEST_F(AddressEntryDevServer, AnAddressWithoutCoordinatesIsSaidInTheStatusBar)
{
    Panel panel;
    // A value no calculation here would give, to show that a failed lookup leaves the distance
    // alone.
    panel.distance->setText(QStringLiteral("1234"));
    AddressEntry::Services wrongKey = services();
    // Only the geocoder's key is spoiled, so the search still works and the failure comes after
    // the address has been committed.
    wrongKey.geocode.apiKey = QStringLiteral("ffffffffffffffffffffffffffffffff");
    EntryRun run(panel, wrongKey, &m_conv);
    AddressEntry &entry = run.entry;
    const QStringList &notes = run.notes;
    const bool &finished = run.finished;
    entry.btn_juso1Click();
    Tjusof *d = entry.dialog();
    search(d, QStringLiteral("경기도"), QStringLiteral("가평군"));
    StringGrid *g = child<StringGrid>(d, "grid_juso");
    ASSERT_EVENTUALLY(!d->isSearching() && g->rowCount() > 2, 90000);
    d->grid_jusoDblClickCell(1, 1);
    ASSERT_EVENTUALLY(finished, 30000);
    EXPECT_TRUE(panel.addr1->text().startsWith(u"경기 가평군 "));
    // A failed lookup still writes the label, as four zeros, which later readers can tell from
    // real coordinates.
    EXPECT_EQ(panel.endXy->text(), u"0|0|0|0");
    EXPECT_EQ(panel.distance->text(), u"1234");
    EXPECT_EQ(notes, (QStringList{kLocating, QStringLiteral("주소의 좌표를 찾지 못했습니다.")}));
}

// What the search window's line says against the real address service.
TEST_F(AddressEntryDevServer, TheSearchWindowSaysInOneLineWhyNoListCame)
{
    const struct
    {
        const char *name;
        const char16_t *province, *keyword;
        const char *key;
        // Also decides which checks run below: with a text the grid must be blank, without one it
        // must hold matches.
        const char16_t *note; // empty: a list came
    } cases[] = {
        {"no province chosen", u"", u"테헤란로", DevServer::kJusoKey, u"권역을 선택하세요."},
        {"no match", u"서울특별시", u"없는도로명가나다라", DevServer::kJusoKey, u"검색 결과가 없습니다."},
        {"a key the service refuses", u"서울특별시", u"테헤란로", "wrong-key", u"승인되지 않은 KEY 입니다."},
        {"matches", u"서울특별시", u"테헤란로", DevServer::kJusoKey, u""},
    };
    for (const auto &c : cases) {
        Panel panel;
        RoadAddressService juso = services().juso;
        juso.apiKey = QString::fromLatin1(c.key);
        Tjusof dialog(panel.fields(), juso);
        dialog.open();
        search(&dialog, QString::fromUtf16(c.province), QString::fromUtf16(c.keyword));
        QLabel *note = child<QLabel>(&dialog, "lbl_search_note");
        StringGrid *g = child<StringGrid>(&dialog, "grid_juso");
        // Ends on either outcome, a line or a list. isSearching() alone would not do, as it says
        // nothing about which of them came.
        ASSERT_EVENTUALLY(!dialog.isSearching() && (!note->text().isEmpty() || g->rowCount() > 2), 90000)
            << c.name;
        EXPECT_EQ(note->text(), QString::fromUtf16(c.note)) << c.name;
        if (note->text().isEmpty()) {
            EXPECT_TRUE(g->cell(0, 1).contains(u"테헤란로")) << c.name;
            EXPECT_EQ(g->currentIndex(), g->model()->index(0, 0)) << c.name;
        } else {
            EXPECT_EQ(g->rowCount(), 2) << c.name;
            // With no current cell there is nothing for Enter or the save button to take.
            EXPECT_FALSE(g->currentIndex().isValid()) << c.name;
        }
        EXPECT_TRUE(dialog.AdvAlert->messages().isEmpty()) << c.name; // a line, not an alert
        dialog.reject();
    }
}

// The request line a search window sent through the relay, the last one first.
QByteArray requestLine(const FaultRelay &relay)
{
    // Empty until a request has passed through the relay. The head is cut at its first line break,
    // which leaves the method, the target and the HTTP version.
    if (relay.seen().isEmpty())
        return {};
    const QByteArray &head = relay.seen().last().request.head;
    return head.left(head.indexOf("\r\n"));
}

QStringList roadColumn(StringGrid *g)
{
    QStringList rows;
    // Starts at 1 to leave out the header.
    for (int row = 1; row < g->rowCount(); ++row)
        rows << g->cell(0, row);
    return rows;
}

// Typing refines, Enter searches a changed keyword and commits the current match of an unchanged one.
TEST_F(AddressEntryDevServer, TheKeywordBoxFollowsTheAgentsTyping)
{
    // Stands between the dialog and the devserver and records what passes, so the test can count
    // the requests and tell a new search from a commit.
    FaultRelay path;
    path.setTarget(quint16(server().httpPort()));
    RoadAddressService juso = services().juso;
    juso.server = QStringLiteral("127.0.0.1:%1").arg(path.port());
    Panel panel;
    Tjusof dialog(panel.fields(), juso);
    dialog.open();
    QLineEdit *keyword = child<QLineEdit>(&dialog, "edt_keyword");
    StringGrid *g = child<StringGrid>(&dialog, "grid_juso");
    ASSERT_EQ(dialog.focusWidget(), keyword);
    child<QComboBox>(&dialog, "cbx_sido")->setCurrentText(QStringLiteral("서울특별시"));

    typeText(dialog.focusWidget(), QStringLiteral("테헤란로"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!dialog.isSearching() && g->rowCount() > 2, 90000);
    const int broad = g->rowCount();
    EXPECT_EQ(path.seen().size(), 1);
    EXPECT_EQ(dialog.focusWidget(), keyword);
    EXPECT_EQ(g->currentIndex(), g->model()->index(0, 0));

    // The number of a match further down narrows the list to the addresses that carry it.
    const QString number = g->cell(7, 3).trimmed();
    // The number comes from the third match, whatever it is; an empty one would make the narrowing
    // below meaningless.
    ASSERT_FALSE(number.isEmpty());
    typeText(dialog.focusWidget(), u" " + number);
    EXPECT_EQ(keyword->text(), u"테헤란로 " + number);
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    // The second request and a list shorter than the first are both awaited. Otherwise the old
    // rows, still in the grid, could pass for the new ones.
    ASSERT_EVENTUALLY(path.seen().size() == 2 && !dialog.isSearching() && g->rowCount() >= 2 &&
                          g->rowCount() < broad,
                      90000);
    // The number may stand in the road form or in the lot form, so both columns are searched
    // together.
    for (int row = 1; row < g->rowCount(); ++row) {
        const QString both = g->cell(0, row) + u' ' + g->cell(1, row);
        EXPECT_TRUE(both.contains(u"테헤란로") && both.contains(number)) << both.toStdString();
    }
    EXPECT_TRUE(child<QLabel>(&dialog, "lbl_search_note")->text().isEmpty());
    EXPECT_EQ(dialog.focusWidget(), keyword);
    EXPECT_TRUE(dialog.isVisible());
    const QString first = g->cell(0, 1);

    // The keyword is the one searched: Enter takes the current match, in its road-name form.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    // Still two requests: this Enter committed instead of searching again.
    EXPECT_EQ(path.seen().size(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(panel.addr1->text().startsWith(u"서울 강남구 테헤란로 "))
        << panel.addr1->text().toStdString();
    EXPECT_TRUE(first.startsWith(u"서울특별시 강남구 테헤란로 " + number)) << first.toStdString();
    EXPECT_EQ(buttonTag(panel.juso), 1);
}

// "서울 테헤란로 152" with the province box empty asks byte for byte what the province box would.
TEST_F(AddressEntryDevServer, TheProvinceFromTheKeywordsFirstWordAsksWhatTheProvinceBoxAsks)
{
    // Order matters. A case with the province in the box sets the reference, and the cases with an
    // empty box that follow are compared with it, until the next reference: three against 서울특별시,
    // one against 경기도. The one with extra blanks must give the same request line as the tidy ones.
    const struct
    {
        const char16_t *box, *keyword;
    } cases[] = {
        {u"서울특별시", u"테헤란로 1"}, // the reference: the province chosen in the box
        {u"", u"서울 테헤란로 1"},      {u"", u"서울특별시 테헤란로 1"}, {u"", u"  서울   테헤란로 1 "},
        {u"경기도", u"서현로"},         {u"", u"경기 서현로"},
    };
    QByteArray referenceLine;
    QStringList referenceRows;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.keyword).toStdString());
        // A new relay for each case, so that one recorded request means this case's request.
        FaultRelay path;
        path.setTarget(quint16(server().httpPort()));
        RoadAddressService juso = services().juso;
        juso.server = QStringLiteral("127.0.0.1:%1").arg(path.port());
        Panel panel;
        Tjusof dialog(panel.fields(), juso);
        dialog.open();
        child<QComboBox>(&dialog, "cbx_sido")->setCurrentText(QString::fromUtf16(c.box));
        typeText(dialog.focusWidget(), QString::fromUtf16(c.keyword));
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
        StringGrid *g = child<StringGrid>(&dialog, "grid_juso");
        ASSERT_EVENTUALLY(!dialog.isSearching() && path.seen().size() == 1 && g->rowCount() > 2, 90000);
        EXPECT_TRUE(child<QLabel>(&dialog, "lbl_search_note")->text().isEmpty());
        // Reference case: keep its request line and its rows, and compare nothing.
        if (*c.box) {
            referenceLine = requestLine(path);
            referenceRows = roadColumn(g);
            continue;
        }
        EXPECT_EQ(requestLine(path).toStdString(), referenceLine.toStdString());
        EXPECT_EQ(roadColumn(g), referenceRows);
        // The agent's text stays as typed.
        EXPECT_EQ(child<QLineEdit>(&dialog, "edt_keyword")->text(), QString::fromUtf16(c.keyword));
        dialog.reject();
    }
}

// Each line of the search window goes once what it says no longer holds.
TEST_F(AddressEntryDevServer, TheSearchWindowsLinesGoWithTheirReasons)
{
    const struct
    {
        const char *name;
        const char16_t *province, *keyword;
        const char *key;
        const char16_t *note;
        // What the agent does once the line is showing.
        std::function<void(Tjusof &)> typing;
        // Whether that removes the line. A line about the province goes when one is chosen or
        // stands as the keyword's first word; a line about an empty result goes when the keyword
        // or the province changes. A refused key is not cured by typing, so its line stays.
        bool gone;
    } cases[] = {
        {"a province chosen", u"", u"테헤란로", DevServer::kJusoKey, u"권역을 선택하세요.",
         [](Tjusof &d) { child<QComboBox>(&d, "cbx_sido")->setCurrentIndex(1); }, true},
        {"a province typed in the keyword", u"", u"테헤란로", DevServer::kJusoKey, u"권역을 선택하세요.",
         [](Tjusof &d) {
             QLineEdit *k = child<QLineEdit>(&d, "edt_keyword");
             // At the front, so that the keyword reads 서울 테헤란로 and its first word names a
             // province. The case that appends " 1" leaves 테헤란로 in first place and changes
             // nothing.
             k->setCursorPosition(0);
             typeText(k, QStringLiteral("서울 "));
         },
         true},
        {"still no province", u"", u"테헤란로", DevServer::kJusoKey, u"권역을 선택하세요.",
         [](Tjusof &d) { typeText(child<QLineEdit>(&d, "edt_keyword"), QStringLiteral(" 1")); }, false},
        {"the keyword that found nothing changed", u"서울특별시", u"없는도로명가나다라", DevServer::kJusoKey,
         u"검색 결과가 없습니다.",
         [](Tjusof &d) { QTest::keyClick(child<QLineEdit>(&d, "edt_keyword"), Qt::Key_Backspace); }, true},
        {"the province of a search that found nothing changed", u"서울특별시", u"없는도로명가나다라",
         DevServer::kJusoKey, u"검색 결과가 없습니다.",
         [](Tjusof &d) { child<QComboBox>(&d, "cbx_sido")->setCurrentIndex(2); }, true},
        {"a refusal outlasts typing", u"서울특별시", u"테헤란로", "wrong-key", u"승인되지 않은 KEY 입니다.",
         [](Tjusof &d) { typeText(child<QLineEdit>(&d, "edt_keyword"), QStringLiteral(" 1")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        RoadAddressService juso = services().juso;
        juso.apiKey = QString::fromLatin1(c.key);
        Tjusof dialog(panel.fields(), juso);
        dialog.open();
        search(&dialog, QString::fromUtf16(c.province), QString::fromUtf16(c.keyword));
        QLabel *note = child<QLabel>(&dialog, "lbl_search_note");
        ASSERT_EVENTUALLY(!dialog.isSearching() && !note->text().isEmpty(), 90000);
        EXPECT_EQ(note->text(), QString::fromUtf16(c.note));
        c.typing(dialog);
        // Checked without waiting, so the line has to be updated while the change itself is
        // handled.
        EXPECT_EQ(note->text(), c.gone ? QString() : QString::fromUtf16(c.note));
        dialog.reject();
    }
}

TEST_F(AddressEntryDevServer, ClosingTheDialogWithoutAChoiceAsksNothing)
{
    Panel panel;
    // Coordinates from an earlier order, which a closed dialog must leave in place.
    panel.endXy->setText(QStringLiteral("1|2|3|4"));
    EntryRun run(panel, services(), &m_conv);
    AddressEntry &entry = run.entry;
    const QStringList &notes = run.notes;
    const bool &finished = run.finished;
    entry.btn_juso1Click();
    ASSERT_NE(entry.dialog(), nullptr);
    entry.btn_juso1Click(); // a second click while the entry runs opens nothing more
    QTest::keyClick(entry.dialog(), Qt::Key_Escape);
    ASSERT_EVENTUALLY(finished, 5000);
    EXPECT_EQ(panel.endXy->text(), u"1|2|3|4");
    // No status line at all means that the geocoding did not begin.
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_FALSE(entry.isBusy());
}

// While the coordinates are on their way the order waits; a late answer for an address the panel no
// longer holds is dropped; "주소입력" comes back on every path.
TEST_F(AddressEntryDevServer, GeocodingInFlight)
{
    const struct
    {
        const char *name;
        // Runs while the geocoder's answer is held back, and changes the panel as the agent might.
        std::function<void(Panel &)> meanwhile;
        bool written; // the answer lands in the panel
    } cases[] = {
        {"the panel keeps the address", [](Panel &) {}, true},
        {"the panel is emptied",
         [](Panel &p) {
             // Clears the labels that describe the address, as an emptied order would. The last
             // case changes split alone, so that one label has to be enough to show that the
             // answer is out of date.
             for (QLabel *l : {p.split, p.roadSplit, p.endXy})
                 l->clear();
             p.addr1->clear();
             p.distance->setText(QStringLiteral("0"));
         },
         false},
        {"another address is chosen",
         [](Panel &p) { p.split->setText(QStringLiteral("서울 송파구 잠실동|40")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case: a connection kept open from the last would carry the request
        // past the hold, since nothing inside TLS can be told apart.
        FaultRelay geocodePath(FaultRelay::Framing::Raw);
        // The relay passes the TLS bytes on unread, hence raw framing and a rule that matches
        // anything. Only the geocoder is sent this way; the search goes straight to the devserver
        // and is not held.
        geocodePath.setTarget(quint16(server().httpsPort()));
        AddressEntry::Services viaPath = services();
        viaPath.geocode.server = QStringLiteral("127.0.0.1:%1").arg(geocodePath.port());
        Panel panel;
        panel.shopXy->setText(kShopNearTheFirstMatch);
        EntryRun run(panel, viaPath, &m_conv);
        // Set up before the click, so that the first change is recorded too.
        QSignalSpy geocoding(&run.entry, &AddressEntry::geocodingChanged);
        geocodePath.addRule(FaultRelay::any(), FaultRelay::Fault::Hold);
        run.entry.btn_juso1Click();
        Tjusof *d = run.entry.dialog();
        ASSERT_NE(d, nullptr);
        search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
        StringGrid *g = child<StringGrid>(d, "grid_juso");
        ASSERT_EVENTUALLY(!d->isSearching() && g->rowCount() > 2, 90000);
        d->grid_jusoDblClickCell(0, 1);

        // The request now waits in the relay, which fixes the moment at which the busy state is
        // looked at.
        ASSERT_EVENTUALLY(geocodePath.held() == 1, 10000);
        EXPECT_TRUE(run.entry.isGeocoding());
        EXPECT_FALSE(panel.juso->isEnabled());
        ASSERT_EQ(geocoding.size(), 1);
        EXPECT_EQ(geocoding[0][0].toBool(), true);
        EXPECT_EQ(run.notes, QStringList{kLocating});
        c.meanwhile(panel);
        // Read after the change, because emptying the panel sets the distance to 0 itself.
        const QString distanceBefore = panel.distance->text();

        geocodePath.release();
        ASSERT_EVENTUALLY(run.finished, 30000);
        EXPECT_FALSE(run.entry.isGeocoding());
        EXPECT_TRUE(panel.juso->isEnabled());
        ASSERT_EQ(geocoding.size(), 2);
        EXPECT_EQ(geocoding[1][0].toBool(), false);
        if (c.written) {
            // The third field is x. A failed lookup would have written 0 there, so a value other
            // than 0 proves that the answer arrived and was used.
            EXPECT_NE(GetToken(panel.endXy->text(), 2, u'|').toDouble(), 0.0);
            EXPECT_EQ(panel.distance->text(), kDistanceToTheFirstMatch);
        } else {
            // An outdated answer writes nothing, not even the four zeros of a failed lookup.
            EXPECT_TRUE(panel.endXy->text().isEmpty()) << panel.endXy->text().toStdString();
            EXPECT_EQ(panel.distance->text(), distanceBefore);
            EXPECT_EQ(run.notes.last(), QStringLiteral("주소가 바뀌어 앞 주소의 좌표는 쓰지 않았습니다."));
        }
    }
}

TEST_F(AddressEntryDevServer, AFailureAfterTheDialogClosedStillGivesTheButtonBack)
{
    Panel panel;
    EntryRun run(panel, services(), &m_conv);
    // The status line fails as the geocoding begins.
    run.onNote = [](const QString &) {
        // Thrown from inside the entry's own signal, on the line that announces the geocoding, so
        // the entry fails halfway: the address is committed and the button already disabled.
        throw DeskError(QStringLiteral("status line gone"));
    };
    QSignalSpy geocoding(&run.entry, &AddressEntry::geocodingChanged);
    run.entry.btn_juso1Click();
    Tjusof *d = run.entry.dialog();
    ASSERT_NE(d, nullptr);
    search(d, QStringLiteral("서울특별시"), QStringLiteral("테헤란로"));
    StringGrid *g = child<StringGrid>(d, "grid_juso");
    ASSERT_EVENTUALLY(!d->isSearching() && g->rowCount() > 2, 90000);
    d->grid_jusoDblClickCell(0, 1);
    // The entry has to report its end on the failing path as well, or this wait runs out.
    ASSERT_EVENTUALLY(run.finished, 30000);
    EXPECT_TRUE(panel.juso->isEnabled());
    EXPECT_FALSE(run.entry.isBusy());
    EXPECT_FALSE(run.entry.isGeocoding());
    // On and off again: whoever holds the order back on the first signal needs the second to let
    // it go.
    ASSERT_EQ(geocoding.size(), 2);
    EXPECT_EQ(geocoding[1][0].toBool(), false);
    EXPECT_EQ(buttonTag(panel.juso), 0);
}

} // namespace
