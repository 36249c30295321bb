// Any bytes as an order-service reply: reading either gives rows of texts or raises DeskError, and the
// two JSON readers read it the same.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!(readWith(bytes, OrderReply::Reader::Simdjson) == readWith(bytes, OrderReply::Reader::RapidJson)))
        std::abort();
    return 0;
}
