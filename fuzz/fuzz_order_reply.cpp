// Any bytes as an order-service reply: reading either gives rows of texts or raises DeskError.
#include "common/DeskError.h"
#include "service/OrderReply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const OrderReply reply = OrderReply::read(bytes);
        if (reply.succeeded()) {
            (void)reply.rowTexts({QByteArrayLiteral("state2"), QByteArrayLiteral("company_id"),
                                  QByteArrayLiteral("som_no"), QByteArrayLiteral("arrive_time")});
            (void)reply.row(0).text("company_name");
        }
    } catch (const DeskError &) {
    }
    return 0;
}
