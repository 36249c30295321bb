// Reading a whole-board reply: 10,000 order rows, from the bytes of PostResult to the trimmed texts of
// the board's members, beside a bare RapidJSON parse of the same bytes for scale.
#include "service/OrderReply.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <QList>
#include <QStringList>

namespace {

// The members asked of each row. The rows also carry memo1, which is not in this list, so the
// reader has to pass over a member nobody wants.
const QList<QByteArray> kBoardMembers{
    "state2",      "company_name", "company_code", "company_part",  "start_tel", "regdate",
    "arrive_time", "pickup_time",  "end_tel",      "end_ansim_tel", "end_addr1", "end_addr2",
    "end_addr3",   "center_id",    "company_id",   "som_no",        "amount",    "payment_type"};

QByteArray boardReply(int rows)
{
    QByteArray json =
        R"({"results":"1","records":")" + QByteArray::number(rows) + R"(","returnmsg":"","rows":[)";
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            json += ',';
        const QByteArray n = QByteArray::number(i);
        // Minutes run from 10 to 59 and so need no padding. Row 0 has state 1, amount 10000 and
        // payment type 01.
        json += R"({"state2":")" + QByteArray::number(1 + i % 5) + R"(","company_name":"한솔치킨 )" + n +
                R"(호점","company_code":"C)" + n + R"(","company_part":"치킨","start_tel":"02-555-)" + n +
                R"(","regdate":"2025-03-09 10:)" + QByteArray::number(10 + i % 50) +
                R"(:00","arrive_time":"2025-03-09 11:00:00","pickup_time":" ","end_tel":"010-1234-)" + n +
                R"(","end_ansim_tel":"050-7000-)" + n +
                R"(","end_addr1":"서울특별시 강남구 역삼동","end_addr2":")" + n +
                R"(-1","end_addr3":"\uc544\ud30c\ud2b8 101\ub3d9 )" + n +
                R"(\ud638 ","center_id":"CT01","company_id":"CP)" + n + R"(","som_no":"20250309)" + n +
                R"(","amount":)" + QByteArray::number(10000 + i) + R"(,"payment_type":"0)" +
                QByteArray::number(1 + i % 3) + R"(","memo1":"문 앞에 놓아 주세요"})";
    }
    json += "]}";
    return json;
}

const QByteArray &board()
{
    // Built on the first call and then shared, so both benchmarks read the same bytes and neither
    // times the building.
    static const QByteArray bytes = boardReply(10000);
    return bytes;
}

void BM_ReadBoardReply(benchmark::State &state)
{
    const QByteArray &bytes = board();
    for (auto _ : state) {
        const OrderReply reply = OrderReply::read(bytes);
        // Taking the texts out is timed together with the parse, as the board needs both.
        auto table = reply.rowTexts(kBoardMembers);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["rows"] = 10000;
}
BENCHMARK(BM_ReadBoardReply)->Unit(benchmark::kMillisecond);

void BM_BareRapidJsonParse(benchmark::State &state)
{
    const QByteArray &bytes = board();
    for (auto _ : state) {
        // A new document for each pass, so that its memory is allocated and freed within the
        // timing.
        rapidjson::Document document;
        // Numbers are kept as their text, so an amount of 10000 is not converted; the parse uses
        // no recursion, and invalid UTF-8 is rejected.
        document.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                       rapidjson::kParseValidateEncodingFlag>(bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BareRapidJsonParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
