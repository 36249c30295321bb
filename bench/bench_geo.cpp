/*
 * Times point-by-point conversion between WGS84 longitude and latitude and Bessel KATEC, in each
 * direction, over a 64 by 64 grid of points. The reverse run gets its input by converting that
 * same grid forward first, so it works on real plane coordinates. Converters and points are built
 * before the timed loop, which therefore measures conversion alone.
 */
#include "geo/GeoConv.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

struct Point
{
    double x;
    double y;
};

// Geocoder results spread over Korea, so that the timing is not that of one cached angle.
std::vector<Point> koreanPoints()
{
    std::vector<Point> points;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            // Dividing by 63 includes both ends: i from 0 to 63 gives 125.0 to 130.0, and j gives
            // 33.0 to 38.5.
            points.push_back({125.0 + 5.0 * i / 63.0, 33.0 + 5.5 * j / 63.0});
        }
    }
    return points;
}

std::vector<Point> katecPoints()
{
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    std::vector<Point> points = koreanPoints();
    for (Point &p : points) {
        conv.Conv(p.x, p.y, p.x, p.y);
    }
    return points;
}

void runConversions(benchmark::State &state, const TGeoConv &conv, const std::vector<Point> &points)
{
    for (auto _ : state) {
        for (const Point &p : points) {
            double outX;
            double outY;
            conv.Conv(p.x, p.y, outX, outY);
            benchmark::DoNotOptimize(outX);
            benchmark::DoNotOptimize(outY);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}

void BM_Wgs84GeographicToBesselKatec(benchmark::State &state)
{
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    runConversions(state, conv, koreanPoints());
}
BENCHMARK(BM_Wgs84GeographicToBesselKatec);

void BM_BesselKatecToWgs84Geographic(benchmark::State &state)
{
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    runConversions(state, conv, katecPoints());
}
BENCHMARK(BM_BesselKatecToWgs84Geographic);

} // namespace

BENCHMARK_MAIN();
