// The address entry's costs: a 100-match reply of the address search from its bytes to a filled
// grid_juso, a geocoding reply to its record, and the devserver's search over its address set.
#include "AddressBook.h"

#include "geo/GeoConv.h"
#include "geo/Geocode.h"
#include "geo/RoadAddress.h"
#include "geo/jusou.h"
#include "widgets/StringGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// Builds the reply in memory. Match i gets building and lot number 100 + i, so 100 matches run
// from 100 to 199 and differ in nothing else. countPerPage stays at 100 whatever is asked for, so
// a larger count would no longer describe a single page.
QByteArray searchReply(int matches)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><results><common><totalCount>" +
                     QByteArray::number(matches) +
                     "</totalCount><currentPage>1</currentPage><countPerPage>100</countPerPage><errorCode>0"
                     "</errorCode><errorMessage>정상</errorMessage></common>";
    for (int i = 0; i < matches; ++i) {
        const QByteArray n = QByteArray::number(100 + i);
        xml += "<juso><roadAddr>경기도 성남시 분당구 서현로 " + n +
               " (서현동, 시범한신아파트)</roadAddr>"
               "<roadAddrPart1>경기도 성남시 분당구 서현로 " +
               n +
               "</roadAddrPart1>"
               "<roadAddrPart2> (서현동, 시범한신아파트)</roadAddrPart2>"
               "<jibunAddr>경기도 성남시 분당구 서현동 " +
               n + "-4</jibunAddr><engAddr>" + n +
               ", Seohyeon-ro</engAddr><zipNo>13590</zipNo><admCd>4113510700</admCd>"
               "<rnMgtSn>411353180006</rnMgtSn><bdMgtSn>4113510700102630000000001</bdMgtSn><detBdNmList>"
               "</detBdNmList><bdNm>시범한신아파트</bdNm><bdKdcd>1</bdKdcd><siNm>경기도</siNm><sggNm>성남시 "
               "분당구"
               "</sggNm><emdNm>서현동</emdNm><liNm></liNm><rn>서현로</rn><udrtYn>0</udrtYn><buldMnnm>" +
               n + "</buldMnnm><buldSlno>0</buldSlno><mtYn>0</mtYn><lnbrMnnm>" + n +
               "</lnbrMnnm><lnbrSlno>4</lnbrSlno><emdNo>01</emdNo></juso>";
    }
    return xml + "</results>";
}

// The reply is built once, outside the timed loop. The grid is kept between passes, so from the
// second pass on each fill works on a grid that already holds the rows of the one before.
void BM_SearchReplyToGrid(benchmark::State &state)
{
    const QByteArray reply = searchReply(100);
    StringGrid grid;
    grid.setColCount(14);
    for (auto _ : state) {
        const RoadAddressResult result = readRoadAddressReply(reply);
        fillJusoGrid(&grid, result.records);
        benchmark::DoNotOptimize(grid.rowCount());
    }
    // One header row and 100 matches make 101 rows. The check stands after the loop, so it costs
    // no measured time.
    if (grid.rowCount() != 101)
        state.SkipWithError("the grid does not hold 100 matches");
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_SearchReplyToGrid)->Unit(benchmark::kMillisecond);

void BM_GeocodeReplyToRecord(benchmark::State &state)
{
    const QByteArray reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><channel><result>1</result><pageCount>1</pageCount>"
        "<totalCount>1</totalCount><item><title>서울특별시 강남구 역삼동 737</title><localName_1>서울특별시"
        "</localName_1><localName_2>강남구</localName_2><localName_3>역삼동</localName_3><mountain></"
        "mountain>"
        "<mainAddress>737</mainAddress><subAddress>0</subAddress><buildingAddress>강남파이낸스센터"
        "</buildingAddress><isNewAddress>Y</isNewAddress><newAddress>테헤란로 152|06236</newAddress>"
        "<zipcode>06236</zipcode><lat>37.5000776</lat><lng>127.0385419</lng></item></channel>";
    // Built once before the loop, so its setup is not timed. The reader gets a pointer to it, so
    // it must live as long as the loop does.
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    for (auto _ : state) {
        const GeocodeResult r = readGeocodeReply(reply, &conv);
        benchmark::DoNotOptimize(r.record.size());
        if (!r.located)
            state.SkipWithError("no position");
    }
}
BENCHMARK(BM_GeocodeReplyToRecord)->Unit(benchmark::kMicrosecond);

// Opens the address set on the first call and hands out the same one afterwards, also when the
// library runs a benchmark again with more iterations. The path is taken from the executable's
// directory, so the working directory does not matter, but the QApplication must exist before the
// first call.
devserver::AddressBook &book()
{
    static std::unique_ptr<devserver::AddressBook> instance = [] {
        const QString dir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
        auto b = std::make_unique<devserver::AddressBook>(
            QDir(dir).absoluteFilePath(QStringLiteral("desk_devserver_addresses.sqlite3")).toStdString());
        b->waitReady(600000);
        return b;
    }();
    return *instance;
}

// Words the trigram index answers, and one short word matched as a substring of those candidates.
void BM_DevserverSearch(benchmark::State &state)
{
    const char *const queries[] = {"서울특별시 테헤란로", "경기도 성남시 분당구 서현로 1", "가평군"};
    // The argument is an index into queries: each Arg() below must stay within 0 to 2, and a new
    // query needs an Arg() of its own.
    const char *query = queries[state.range(0)];
    // Fetched ahead of the loop, so that opening the address set is not counted as search time.
    devserver::AddressBook &b = book();
    std::int64_t total = 0;
    for (auto _ : state) {
        const devserver::AddressBook::Page page = b.search(query, 100);
        total = page.totalCount;
        benchmark::DoNotOptimize(page.rows.data());
    }
    // The label carries the total of the last search, so a query that finds nothing shows up as 0
    // matches beside its time.
    state.SetLabel(std::string(query) + " (" + std::to_string(total) + " matches)");
}
BENCHMARK(BM_DevserverSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
