// Any bytes as an order-service reply: reading either gives rows of texts or raises DeskError, and the
// two JSON readers read it the same; the rows streamed in one pass are those the general reader gives.
#include "common/DeskError.h"
#include "service/OrderReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

struct Outcome
{
    bool failed = false;
    QString error;
    qint64 results = 0, records = 0;
    QString returnMsg;
    std::vector<std::vector<QString>> rows;
    bool operator==(const Outcome &) const = default;
};

Outcome readWith(const QByteArray &bytes, OrderReply::Reader reader)
{
    Outcome outcome;
    try {
        const OrderReply reply = OrderReply::read(bytes, reader);
        outcome.results = reply.results();
        outcome.records = reply.records();
        outcome.returnMsg = reply.returnMsg();
        if (reply.succeeded()) {
            outcome.rows = reply.rowTexts({QByteArrayLiteral("state2"), QByteArrayLiteral("company_id"),
                                           QByteArrayLiteral("som_no"), QByteArrayLiteral("arrive_time")});
            (void)reply.row(0).text("company_name");
        }
    } catch (const DeskError &e) {
        outcome.failed = true;
        outcome.error = e.text();
    }
    return outcome;
}

// The rows of a whole board as the one pass over the reply streams them, beside what the general reader
// gives for the same names: the same rows, or no stream at all where the general reader finds a fault.
void compareStream(const QByteArray &bytes)
{
    const QList<QByteArray> names = {QByteArrayLiteral("state2"), QByteArrayLiteral("company_id"),
                                     QByteArrayLiteral("som_no"), QByteArrayLiteral("state2")};
    std::vector<std::vector<QString>> streamed;
    const std::optional<bool> stream =
        OrderReply::streamRows(bytes, names, [&](int, const QByteArrayView *texts) {
            std::vector<QString> &row = streamed.emplace_back();
            for (qsizetype m = 0; m < names.size(); ++m)
                row.push_back(QString::fromUtf8(texts[m]));
        });
    if (!stream)
        return;
    try {
        const OrderReply reply = OrderReply::read(bytes, OrderReply::Reader::RapidJson);
        if (reply.succeeded() != *stream)
            std::abort();
        if (*stream && reply.rowTexts(names) != streamed)
            std::abort();
    } catch (const DeskError &) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!(readWith(bytes, OrderReply::Reader::Simdjson) == readWith(bytes, OrderReply::Reader::RapidJson)))
        std::abort();
    compareStream(bytes);
    // The same bytes as TWebPost keeps a reply, with room past their end: the quick reader then reads them
    // where they lie instead of a copy.
    QByteArray kept;
    kept.reserve(bytes.size() + 64);
    kept.append(bytes);
    if (!(readWith(kept, OrderReply::Reader::Simdjson) == readWith(bytes, OrderReply::Reader::RapidJson)))
        std::abort();
    compareStream(kept);
    return 0;
}
