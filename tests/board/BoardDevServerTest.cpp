// The board against the real desk_devserver: a whole-board load shows the service's orders in progress
// in the service's order, and a one-order refresh of a cancelled order takes its row away.

#include "BoardTestSupport.h"
#include "support/DevServer.h"

#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "common/DeployConfig.h"
#include "common/func.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

using namespace boardtest;

namespace {

// Puts the grid beside the service's own answers. The board loads through the queue and the post
// into the grid, while the tests send commands to the same server directly and compare the two.
// Each load has to be run to its end with finish before its outcome or the grid is read.
class BoardDevServerTest : public DevServerSuite
{
protected:
    void SetUp() override
    {
        DevServerSuite::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the server's configuration is used.
        if (!HasFatalFailure())
            DeployConfig::setCurrent(server.deployConfig());
    }

    // Column 11 and 12 of every data row, "K/N".
    QStringList boardRows() const
    {
        QStringList rows;
        for (int row = 1; row < grid.rowCount(); ++row)
            rows << grid.cell(OrderBoard::ColCompanyId, row) + u'/' + grid.cell(OrderBoard::ColOrderNo, row);
        return rows;
    }

    // Builds the same "K/N" strings from a reply, so one list comparison checks the orders, their
    // number and their sequence.
    static QStringList serviceRows(const DevServer::Reply &reply)
    {
        QStringList rows;
        for (const auto &row : reply.rows)
            rows << QString::fromStdString(row.at("company_id") + "/" + row.at("som_no"));
        return rows;
    }

    DevServer &server = DevServerSuite::server();
    TWebPost post;
    // Members are built in this order and destroyed in reverse: the queue needs the post's
    // address, and the board those of the grid and queue.
    PostQueue queue{&post};
    StringGrid grid;
    OrderBoard board{&grid, &queue};
};

TEST_F(BoardDevServerTest, WholeBoardShowsTheOrdersInProgress)
{
    const DevServer::Reply expected = server.command("ordermasterlist", {{"param1", ""}, {"param3", ""}});
    ASSERT_TRUE(expected.succeeded()) << expected.body;
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.rows.empty());

    const auto outcome = launch(board.RefreshOrderBoard({}, {}, {}));
    ASSERT_TRUE(finish(outcome));
    ASSERT_FALSE(outcome->failed) << outcome->error.toStdString();

    EXPECT_EQ(boardRows(), serviceRows(expected));
    for (size_t i = 0; i < expected.rows.size(); ++i) {
        const auto &row = expected.rows[i];
        // Reply rows count from 0 and data rows from 1, so reply row 0 is compared with grid row
        // 1.
        const int gridRow = static_cast<int>(i) + 1;
        SCOPED_TRACE(gridRow);
        EXPECT_EQ(grid.cell(OrderBoard::ColState, gridRow),
                  StatusName(QString::fromStdString(row.at("state2"))));
        EXPECT_EQ(grid.cell(OrderBoard::ColStateCode, gridRow), QString::fromStdString(row.at("state2")));
        EXPECT_EQ(grid.cell(OrderBoard::ColArriveFull, gridRow),
                  QString::fromStdString(row.at("arrive_time")));
        EXPECT_EQ(grid.cell(OrderBoard::ColCenterId, gridRow), QString::fromStdString(row.at("center_id")));
    }
}

TEST_F(BoardDevServerTest, CancelledOrderLeavesOnItsRefresh)
{
    const auto whole = launch(board.RefreshOrderBoard({}, {}, {}));
    ASSERT_TRUE(finish(whole));
    ASSERT_FALSE(whole->failed) << whole->error.toStdString();
    QStringList rows = boardRows();
    // The target below is grid row 2, so two data rows must exist.
    ASSERT_GE(rows.size(), 2);

    const int target = 2;
    const QString C = grid.cell(OrderBoard::ColCenterId, target);
    const QString K = grid.cell(OrderBoard::ColCompanyId, target);
    const QString N = grid.cell(OrderBoard::ColOrderNo, target);
    // The cancellation goes straight to the service, leaving the refresh below to bring it to the
    // board.
    const DevServer::Reply cancelled = server.command(
        "ordermastercancel",
        {{"param1", K.toStdString()}, {"param2", N.toStdString()}, {"param3", C.toStdString()}});
    ASSERT_TRUE(cancelled.succeeded()) << cancelled.body;

    const auto one = launch(board.RefreshOrderBoard(C, K, N));
    ASSERT_TRUE(finish(one));
    ASSERT_FALSE(one->failed) << one->error.toStdString();
    // Grid row 2 is index 1 in the list; the other rows must keep their order.
    rows.removeAt(target - 1);
    EXPECT_EQ(boardRows(), rows);
}

} // namespace
