#include "geo/GeoConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pair
{
    double x;
    double y;
};

Pair convert(const TGeoConv &conv, double x, double y)
{
    Pair out{};
    conv.Conv(x, y, out.x, out.y);
    return out;
}

// The converter turns angles the same way: multiply by 180, divide by pi.
double radToDeg(double radian)
{
    return radian * 180.0 / std::numbers::pi;
}

// Ground distance in metres between two nearby geographic points, for comparing positions found in
// degrees against a tolerance in metres.
double groundDistance(double lon1, double lat1, double lon2, double lat2)
{
    constexpr double metresPerDegree = 6371000.0 * std::numbers::pi / 180.0;
    const double cosLat = std::cos(lat1 * std::numbers::pi / 180.0);
    return std::hypot((lon2 - lon1) * metresPerDegree * cosLat, (lat2 - lat1) * metresPerDegree);
}

const char *systemName(GeoSystem system)
{
    static const char *const names[] = {"GEOGRAPHIC", "TMWEST", "TMMID", "TMEAST", "KATEC", "UTM52", "UTM51"};
    return names[system];
}

// The origins of the plane systems, with the radian constants of the system tables.
struct OriginCase
{
    GeoEllips ellips;
    GeoSystem system;
    double lonCenter;
    double latCenter;
    double falseEasting;
    double falseNorthing;
    // The origin lands on the false easting and northing to the last bits only where the degree value
    // turns back into the very radian constant; elsewhere a nanometre of rounding is left.
    bool exact;
};

const OriginCase kOrigins[] = {
    {GEO_BESSEL1984, GEO_TMWEST, 2.18171200985643, 0.663225115757845, 200000, 500000, false},
    {GEO_BESSEL1984, GEO_TMMID, 2.21661859489632, 0.663225115757845, 200000, 500000, true},
    {GEO_BESSEL1984, GEO_TMEAST, 2.2515251799362, 0.663225115757845, 200000, 500000, false},
    {GEO_BESSEL1984, GEO_KATEC, 2.23402144255274, 0.663225115757845, 400000, 600000, true},
    {GEO_WGS84, GEO_KATEC, 2.23402144255274, 0.663225115757845, 400000, 600000, false},
    {GEO_WGS84, GEO_UTM52, 2.25147473507269, 0.0, 500000, 0, false},
    {GEO_WGS84, GEO_UTM51, 2.14675497995303, 0.0, 500000, 0, false},
};

} // namespace

TEST(GeoConv, OriginGivesFalseEastingAndNorthing)
{
    for (const OriginCase &c : kOrigins) {
        SCOPED_TRACE(systemName(c.system));
        const TGeoConv conv(c.ellips, GEO_GEOGRAPHIC, c.ellips, c.system);
        const Pair out = convert(conv, radToDeg(c.lonCenter), radToDeg(c.latCenter));
        if (c.exact) {
            EXPECT_DOUBLE_EQ(out.x, c.falseEasting);
            EXPECT_DOUBLE_EQ(out.y, c.falseNorthing);
        } else {
            EXPECT_NEAR(out.x, c.falseEasting, 1e-6);
            EXPECT_NEAR(out.y, c.falseNorthing, 1e-6);
        }
    }
}

TEST(GeoConv, FalseEastingAndNorthingGiveOrigin)
{
    for (const OriginCase &c : kOrigins) {
        SCOPED_TRACE(systemName(c.system));
        const TGeoConv conv(c.ellips, c.system, c.ellips, GEO_GEOGRAPHIC);
        const Pair out = convert(conv, c.falseEasting, c.falseNorthing);
        // The footpoint stops within 1e-10 radians, a few millionths of an arcsecond.
        EXPECT_NEAR(out.x, radToDeg(c.lonCenter), 1e-9);
        EXPECT_NEAR(out.y, radToDeg(c.latCenter), 1e-9);
    }
}

TEST(GeoConv, Utm52OriginFromWholeDegrees)
{
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_WGS84, GEO_UTM52);
    const Pair out = convert(conv, 129.0, 0.0);
    EXPECT_NEAR(out.x, 500000.0, 1e-6);
    EXPECT_NEAR(out.y, 0.0, 1e-6);
}

TEST(GeoConv, Wgs84GeographicToBesselKatec)
{
    struct Case
    {
        double lon;
        double lat;
        double easting;
        double northing;
    };
    // A point in southern Seoul and Seoul City Hall, in WGS84 as the geocoder returns them.
    const Case cases[] = {
        {127.0, 37.5, 311776.735, 544673.147},
        {126.978, 37.5665, 309911.679, 552074.352},
    };
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lon << ", " << c.lat);
        const Pair out = convert(conv, c.lon, c.lat);
        EXPECT_NEAR(out.x, c.easting, 0.001);
        EXPECT_NEAR(out.y, c.northing, 0.001);
    }
}

TEST(GeoConv, Wgs84GeographicToBesselGeographic)
{
    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_GEOGRAPHIC);
    const Pair out = convert(conv, 127.0, 37.5);
    // The expected values are given to nine decimals.
    EXPECT_NEAR(out.x, 127.002117577, 1e-9);
    EXPECT_NEAR(out.y, 37.497204891, 1e-9);
}

// Each direction evaluates the Molodensky shift at its own starting point, so the way back misses the
// start by a little; over Korea the miss stays below a millionth of a degree.
TEST(GeoConv, KatecRoundTripReturnsNearStart)
{
    const TGeoConv toKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    const TGeoConv fromKatec(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    for (double lat = 33.0; lat <= 38.5; lat += 0.5) {
        for (double lon = 125.0; lon <= 130.0; lon += 0.5) {
            SCOPED_TRACE(testing::Message() << lon << ", " << lat);
            const Pair katec = convert(toKatec, lon, lat);
            const Pair back = convert(fromKatec, katec.x, katec.y);
            EXPECT_NEAR(back.x, lon, 1e-6);
            EXPECT_NEAR(back.y, lat, 1e-6);
        }
    }
}

TEST(GeoConv, NoDatumShiftWithOneEllipsoid)
{
    struct Case
    {
        GeoEllips ellips;
        double lon;
        double lat;
    };
    const Case cases[] = {
        {GEO_BESSEL1984, 127.0, 37.5},
        {GEO_BESSEL1984, 125.25, 33.1},
        {GEO_WGS84, 127.0, 37.5},
        {GEO_WGS84, 129.9, 38.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.ellips) << ": " << c.lon << ", " << c.lat);
        // A shift between the ellipsoids moves a point by some 0.002 degrees; only the degree-radian
        // rounding may remain.
        const TGeoConv geographic(c.ellips, GEO_GEOGRAPHIC, c.ellips, GEO_GEOGRAPHIC);
        const Pair same = convert(geographic, c.lon, c.lat);
        EXPECT_NEAR(same.x, c.lon, 1e-12);
        EXPECT_NEAR(same.y, c.lat, 1e-12);

        // Through the plane and back only the footpoint's own tolerance remains.
        const TGeoConv toKatec(c.ellips, GEO_GEOGRAPHIC, c.ellips, GEO_KATEC);
        const TGeoConv fromKatec(c.ellips, GEO_KATEC, c.ellips, GEO_GEOGRAPHIC);
        const Pair katec = convert(toKatec, c.lon, c.lat);
        const Pair back = convert(fromKatec, katec.x, katec.y);
        EXPECT_NEAR(back.x, c.lon, 1e-8);
        EXPECT_NEAR(back.y, c.lat, 1e-8);
    }
}

// Changing a side must leave the converter exactly as if it had been created with the new choice:
// the side's derived values and the datum shift are both recomputed.
TEST(GeoConv, ChangingASideMatchesAFreshConverter)
{
    struct Side
    {
        GeoEllips ellips;
        GeoSystem system;
    };
    struct Case
    {
        const char *name;
        Side src;
        Side dst;
        bool changeSrc;
        Side changed;
        Pair in;
    };
    const Case cases[] = {
        {"destination to WGS84 geographic",
         {GEO_WGS84, GEO_GEOGRAPHIC},
         {GEO_BESSEL1984, GEO_KATEC},
         false,
         {GEO_WGS84, GEO_GEOGRAPHIC},
         {127.3, 36.2}},
        {"destination to WGS84 UTM52",
         {GEO_WGS84, GEO_GEOGRAPHIC},
         {GEO_BESSEL1984, GEO_KATEC},
         false,
         {GEO_WGS84, GEO_UTM52},
         {128.6, 35.9}},
        {"destination to Bessel west belt",
         {GEO_WGS84, GEO_GEOGRAPHIC},
         {GEO_WGS84, GEO_UTM51},
         false,
         {GEO_BESSEL1984, GEO_TMWEST},
         {126.1, 34.8}},
        {"source to Bessel geographic",
         {GEO_WGS84, GEO_GEOGRAPHIC},
         {GEO_BESSEL1984, GEO_KATEC},
         true,
         {GEO_BESSEL1984, GEO_GEOGRAPHIC},
         {127.3, 36.2}},
        {"source to WGS84 UTM52",
         {GEO_BESSEL1984, GEO_KATEC},
         {GEO_WGS84, GEO_GEOGRAPHIC},
         true,
         {GEO_WGS84, GEO_UTM52},
         {300000.0, 4000000.0}},
        {"source to Bessel middle belt",
         {GEO_WGS84, GEO_UTM52},
         {GEO_BESSEL1984, GEO_GEOGRAPHIC},
         true,
         {GEO_BESSEL1984, GEO_TMMID},
         {210000.0, 450000.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGeoConv changed(c.src.ellips, c.src.system, c.dst.ellips, c.dst.system);
        Side src = c.src;
        Side dst = c.dst;
        if (c.changeSrc) {
            changed.SetSrcType(c.changed.ellips, c.changed.system);
            src = c.changed;
        } else {
            changed.SetDstType(c.changed.ellips, c.changed.system);
            dst = c.changed;
        }
        const TGeoConv fresh(src.ellips, src.system, dst.ellips, dst.system);

        const Pair expected = convert(fresh, c.in.x, c.in.y);
        const Pair actual = convert(changed, c.in.x, c.in.y);
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
    }
}

TEST(GeoConv, PoleFootpointGivesPoleOnCentralMeridian)
{
    struct Case
    {
        double northing;
        double lat;
    };
    // A northing far beyond the pole puts the footpoint past 90 degrees.
    const Case cases[] = {
        {1e8, 90.0},
        {-1e8, -90.0},
    };
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_BESSEL1984, GEO_GEOGRAPHIC);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.northing);
        const Pair out = convert(conv, 123456.0, c.northing);
        EXPECT_DOUBLE_EQ(out.x, radToDeg(2.23402144255274));
        EXPECT_DOUBLE_EQ(out.y, c.lat);
    }
}

TEST(GeoConv, FootpointThatDoesNotSettleRaises)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        GeoSystem system;
        double northing;
    };
    // A northing that is no number never brings a footpoint step within the tolerance.
    const Case cases[] = {
        {GEO_KATEC, inf}, {GEO_KATEC, -inf}, {GEO_KATEC, nan}, {GEO_UTM52, nan}, {GEO_TMMID, inf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << systemName(c.system) << " " << c.northing);
        const TGeoConv conv(GEO_BESSEL1984, c.system, GEO_WGS84, GEO_GEOGRAPHIC);
        double outX = -1.0;
        double outY = -2.0;
        try {
            conv.Conv(400000.0, c.northing, outX, outY);
            ADD_FAILURE() << "Conv returned " << outX << ", " << outY;
        } catch (const GeoConvError &e) {
            EXPECT_STREQ(e.what(), "Latitude failed to converge");
        }
        // No output is written when the conversion fails.
        EXPECT_EQ(outX, -1.0);
        EXPECT_EQ(outY, -2.0);
    }
}

TEST(GeoConv, FailureIsARuntimeError)
{
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    double outX = 0.0;
    double outY = 0.0;
    EXPECT_THROW(conv.Conv(400000.0, std::numeric_limits<double>::quiet_NaN(), outX, outY),
                 std::runtime_error);
}

TEST(GeoConv, D2Dms)
{
    struct Case
    {
        double degrees;
        int degree;
        int minute;
        double second;
    };
    const Case cases[] = {
        {127.5, 127, 30, 0.0},
        {37.5665, 37, 33, 59.4},
        {126.978, 126, 58, 40.8},
        {0.0, 0, 0, 0.0},
        {0.25, 0, 15, 0.0},
        // Seconds a hair short of 60 carry into the minutes, and 60 minutes into the degrees.
        {37.9999999999, 38, 0, 0.0},
        {10.0 + 31.0 / 60.0 - 1e-11, 10, 31, 0.0},
        {-127.5, -127, -30, 0.0},
        {-37.5665, -37, -33, -59.4},
        // The carry rule looks only at seconds near +60, so a negative value short of a whole degree
        // keeps its 59 minutes and almost 60 seconds.
        {-37.9999999999, -37, -59, -59.99999964},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::setprecision(15) << c.degrees);
        int degree = 999;
        int minute = 999;
        double second = 999.0;
        TGeoConv::D2Dms(c.degrees, degree, minute, second);
        EXPECT_EQ(degree, c.degree);
        EXPECT_EQ(minute, c.minute);
        EXPECT_NEAR(second, c.second, 1e-6);
    }
}

namespace {

struct ReferencePoint
{
    double lon;
    double lat;
    Pair katecFromWgs84;
    Pair katecFromBessel;
};

std::vector<ReferencePoint> loadKatecReference()
{
    std::vector<ReferencePoint> points;
    std::ifstream file(DESK_TEST_DATA_DIR "/katec_reference.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        ReferencePoint p{};
        fields >> p.lon >> p.lat >> p.katecFromWgs84.x >> p.katecFromWgs84.y >> p.katecFromBessel.x >>
            p.katecFromBessel.y;
        if (fields) {
            points.push_back(p);
        }
    }
    return points;
}

// The fixture holds a half-degree grid from 125 to 130 E and 33 to 38.5 N.
constexpr std::size_t kReferenceRows = 11 * 12;

// PROJ's cs2cs shifts datums exactly, through geocentric coordinates, while the converter uses the
// first-order Molodensky formulas, which drop terms of the order of the square of the ~830 m shift over
// the earth's radius. Over the grid the two part by at most 3.95 cm forward and 3.92 cm back, largest
// in the south-east corner (130 E, 33 N); 5 cm sits just above that and far below the metres that a
// wrong sign or a missing term in the shift would cost.
constexpr double kShiftToleranceMetres = 0.05;

// With one ellipsoid only the projection is compared. The series agrees with PROJ's transverse
// Mercator to 0.15 mm forward; back it is 0.34 mm, as the footpoint stops within 1e-10 radians
// (0.64 mm on the ground). A millimetre covers both and the fixture's 0.1 mm rounding.
constexpr double kProjectionToleranceMetres = 0.001;

} // namespace

TEST(GeoConv, MatchesProjWgs84ToBesselKatec)
{
    const std::vector<ReferencePoint> points = loadKatecReference();
    ASSERT_EQ(points.size(), kReferenceRows);

    const TGeoConv conv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    for (const ReferencePoint &p : points) {
        SCOPED_TRACE(testing::Message() << p.lon << ", " << p.lat);
        const Pair out = convert(conv, p.lon, p.lat);
        EXPECT_LT(std::hypot(out.x - p.katecFromWgs84.x, out.y - p.katecFromWgs84.y), kShiftToleranceMetres);
    }
}

TEST(GeoConv, MatchesProjBesselKatecToWgs84)
{
    const std::vector<ReferencePoint> points = loadKatecReference();
    ASSERT_EQ(points.size(), kReferenceRows);

    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    for (const ReferencePoint &p : points) {
        SCOPED_TRACE(testing::Message() << p.lon << ", " << p.lat);
        const Pair out = convert(conv, p.katecFromWgs84.x, p.katecFromWgs84.y);
        EXPECT_LT(groundDistance(p.lon, p.lat, out.x, out.y), kShiftToleranceMetres);
    }
}

TEST(GeoConv, MatchesProjBesselProjection)
{
    const std::vector<ReferencePoint> points = loadKatecReference();
    ASSERT_EQ(points.size(), kReferenceRows);

    const TGeoConv forward(GEO_BESSEL1984, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    const TGeoConv inverse(GEO_BESSEL1984, GEO_KATEC, GEO_BESSEL1984, GEO_GEOGRAPHIC);
    for (const ReferencePoint &p : points) {
        SCOPED_TRACE(testing::Message() << p.lon << ", " << p.lat);
        const Pair plane = convert(forward, p.lon, p.lat);
        EXPECT_LT(std::hypot(plane.x - p.katecFromBessel.x, plane.y - p.katecFromBessel.y),
                  kProjectionToleranceMetres);
        const Pair geographic = convert(inverse, p.katecFromBessel.x, p.katecFromBessel.y);
        EXPECT_LT(groundDistance(p.lon, p.lat, geographic.x, geographic.y), kProjectionToleranceMetres);
    }
}
