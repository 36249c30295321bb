#include "GridRead.h"

#include "common/DeskError.h"
#include "service/OrderReply.h"
#include "widgets/RowChunks.h"

#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

// The rows made in the one pass of simdjson over the reply, with no document kept; nothing when
// simdjson leaves the reply to the general reading.
std::optional<GridRead> streamGridRows(const QByteArray &bytes, const QList<QByteArray> &members,
                                       const MakeGridRow &make)
{
    GridRead read;
    std::exception_ptr unmade;
    std::optional<bool> succeeded;
    // Each row is made in one scratch row, which keeps its room from row to row, and packed beside the
    // rows before it.
    GridRow scratch;
    GridRowPacker packer;
    try {
        succeeded = OrderReply::streamRows(bytes, members, [&](int index, const QByteArrayView *texts) {
            if (unmade) {
                read.rows.emplace_back();
                return;
            }
            scratch.clear();
            try {
                make(scratch, index, texts, true);
            } catch (const DeskError &) {
                unmade = std::current_exception();
            }
            read.rows.push_back(packer.pack(scratch));
        });
        read.rows.shrink_to_fit();
    } catch (...) {
        // Room for the rows ran out; the general reading says what it can.
        return std::nullopt;
    }
    if (!succeeded)
        return std::nullopt;
    if (!*succeeded)
        return GridRead();
    read.succeeded = true;
    read.error = unmade;
    return read;
}

} // namespace

GridRead readGridRows(const QByteArray &bytes, const QList<QByteArray> &members, const MakeGridRow &make,
                      OrderReply::Reader first)
{
    if (first == OrderReply::Reader::Simdjson) {
        if (std::optional<GridRead> streamed = streamGridRows(bytes, members, make))
            return std::move(*streamed);
    }
    GridRead read;
    try {
        const OrderReply reply = OrderReply::read(bytes, OrderReply::Reader::RapidJson);
        if (!reply.succeeded())
            return read;
        // A reply that says it succeeded but carries no rows is an error before the grid is touched.
        const int rowCount = reply.rowCount();
        read.succeeded = true;
        read.rows.reserve(static_cast<size_t>(rowCount));
        std::exception_ptr unmade;
        reply.forEachRow(
            members,
            [&](int index, const QByteArrayView *texts) {
                GridRow &row = read.rows.emplace_back();
                if (unmade)
                    return;
                try {
                    make(row, index, texts, false);
                } catch (const DeskError &) {
                    unmade = std::current_exception();
                }
                row.squeeze();
            },
            &read.error);
        // What stopped the making comes first: the reading went on only to size the grid.
        if (unmade)
            read.error = unmade;
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

QFuture<std::shared_ptr<GridRead>> readGridRowsElsewhere(std::function<GridRead()> read)
{
    return QtConcurrent::run([read = std::move(read)] { return std::make_shared<GridRead>(read()); });
}

void showGridRead(StringGridModel *model, GridRead read)
{
    if (read.succeeded && model)
        model->setRows(std::move(read.rows));
    if (read.error)
        std::rethrow_exception(read.error);
}
