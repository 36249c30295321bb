#include "geo/GeoConv.h"

#include <cmath>
#include <numbers>

namespace {

// Three-parameter shift from WGS84 to Bessel in metres; the opposite direction uses the negated values.
constexpr int kDatumBaseX = 128;
constexpr int kDatumBaseY = -481;
constexpr int kDatumBaseZ = -664;

// Each footpoint correction shrinks the error some two-hundredfold, so a real northing settles in a few
// steps; the limit only stops input that is not a coordinate at all.
constexpr double kFootpointTolerance = 1e-10;
// The test comes after the correction and i starts at 0, so seven corrections are made before the
// conversion gives up.
constexpr int kFootpointMaxIteration = 6;

constexpr char kNoConvergence[] = "Latitude failed to converge";

} // namespace

TGeoConv::TGeoConv(GeoEllips eSrcEllips, GeoSystem eSrcSystem, GeoEllips eDstEllips, GeoSystem eDstSystem)
{
    // The tables come first because both setters compute from them.
    InitTables();
    // All four choices are stored before either setter runs: each setter ends in CalcDatumShift,
    // which reads the ellipsoids of both sides.
    m_eSrcEllips = eSrcEllips;
    m_eSrcSystem = eSrcSystem;
    m_eDstEllips = eDstEllips;
    m_eDstSystem = eDstSystem;
    SetSrcType(eSrcEllips, eSrcSystem);
    SetDstType(eDstEllips, eDstSystem);
}

void TGeoConv::InitTables()
{
    // Half axes in metres. The tables are indexed by the enum values, so a new ellipsoid or system
    // needs an entry in every table of its kind.
    m_arMajor[GEO_BESSEL1984] = 6377397.155;
    m_arMinor[GEO_BESSEL1984] = 6356078.96325;
    m_arMajor[GEO_WGS84] = 6378137.0;
    m_arMinor[GEO_WGS84] = 6356752.3142;

    // The three Korean belts lie 10.405 seconds east of the whole degree, as the national grid defines
    // them; KATEC and UTM use whole degrees.
    m_arLonCenter[GEO_GEOGRAPHIC] = 0.0;
    // Central meridians in radians: 2.23402144 for KATEC is 128 degrees, and the UTM zones 52 and
    // 51 lie at 129 and 123.
    m_arLonCenter[GEO_TMWEST] = 2.18171200985643;
    m_arLonCenter[GEO_TMMID] = 2.21661859489632;
    m_arLonCenter[GEO_TMEAST] = 2.2515251799362;
    m_arLonCenter[GEO_KATEC] = 2.23402144255274;
    m_arLonCenter[GEO_UTM52] = 2.25147473507269;
    m_arLonCenter[GEO_UTM51] = 2.14675497995303;

    m_arLatCenter[GEO_GEOGRAPHIC] = 0.0;
    // The latitude from which northings count, in radians: 38 degrees for the belts and KATEC, the
    // equator for UTM.
    m_arLatCenter[GEO_TMWEST] = 0.663225115757845;
    m_arLatCenter[GEO_TMMID] = 0.663225115757845;
    m_arLatCenter[GEO_TMEAST] = 0.663225115757845;
    m_arLatCenter[GEO_KATEC] = 0.663225115757845;
    m_arLatCenter[GEO_UTM52] = 0.0;
    m_arLatCenter[GEO_UTM51] = 0.0;

    m_arScaleFactor[GEO_GEOGRAPHIC] = 1.0;
    m_arScaleFactor[GEO_TMWEST] = 1.0;
    m_arScaleFactor[GEO_TMMID] = 1.0;
    m_arScaleFactor[GEO_TMEAST] = 1.0;
    m_arScaleFactor[GEO_KATEC] = 0.9999;
    m_arScaleFactor[GEO_UTM52] = 0.9996;
    m_arScaleFactor[GEO_UTM51] = 0.9996;

    // The false offsets in metres are added last and keep ordinary coordinates positive. A point
    // at 38 degrees on the KATEC central meridian gets exactly X 400000 and Y 600000.
    m_arFalseEasting[GEO_GEOGRAPHIC] = 0.0;
    m_arFalseEasting[GEO_TMWEST] = 200000.0;
    m_arFalseEasting[GEO_TMMID] = 200000.0;
    m_arFalseEasting[GEO_TMEAST] = 200000.0;
    m_arFalseEasting[GEO_KATEC] = 400000.0;
    m_arFalseEasting[GEO_UTM52] = 500000.0;
    m_arFalseEasting[GEO_UTM51] = 500000.0;

    m_arFalseNorthing[GEO_GEOGRAPHIC] = 0.0;
    m_arFalseNorthing[GEO_TMWEST] = 500000.0;
    m_arFalseNorthing[GEO_TMMID] = 500000.0;
    m_arFalseNorthing[GEO_TMEAST] = 500000.0;
    m_arFalseNorthing[GEO_KATEC] = 600000.0;
    m_arFalseNorthing[GEO_UTM52] = 0.0;
    m_arFalseNorthing[GEO_UTM51] = 0.0;
}

void TGeoConv::SetSrcType(GeoEllips eEllips, GeoSystem eSystem)
{
    m_eSrcEllips = eEllips;
    m_eSrcSystem = eSystem;
    deriveSide(eEllips, eSystem, m_dSrcEs, m_dSrcE, m_dSrcE0, m_dSrcE1, m_dSrcE2, m_dSrcE3, m_dSrcMl0,
               m_dSrcEsp, m_dSrcInd);
    CalcDatumShift();
}

void TGeoConv::SetDstType(GeoEllips eEllips, GeoSystem eSystem)
{
    m_eDstEllips = eEllips;
    m_eDstSystem = eSystem;
    deriveSide(eEllips, eSystem, m_dDstEs, m_dDstE, m_dDstE0, m_dDstE1, m_dDstE2, m_dDstE3, m_dDstMl0,
               m_dDstEsp, m_dDstInd);
    CalcDatumShift();
}

// The values of one side that do not depend on the point: eccentricities, the meridian-distance
// coefficients and the meridian distance to the system's latitude of origin.
void TGeoConv::deriveSide(GeoEllips eEllips, GeoSystem eSystem, double &dEs, double &dE, double &dE0,
                          double &dE1, double &dE2, double &dE3, double &dMl0, double &dEsp,
                          double &dInd) const
{
    const double dRatio = m_arMinor[eEllips] / m_arMajor[eEllips];
    dEs = 1.0 - dRatio * dRatio;
    dE = std::sqrt(dEs);
    dE0 = E0Fn(dEs);
    dE1 = E1Fn(dEs);
    dE2 = E2Fn(dEs);
    dE3 = E3Fn(dEs);
    dMl0 = m_arMajor[eEllips] * Mlfn(dE0, dE1, dE2, dE3, m_arLatCenter[eSystem]);
    dEsp = dEs / (1.0 - dEs);
    dInd = dEs < 0.00001 ? 1.0 : 0.0;
}

void TGeoConv::CalcDatumShift()
{
    // Bessel is index 0 and WGS84 index 1, so the index difference gives the direction of the shift
    // and zero when both sides share an ellipsoid.
    const int iDirection = static_cast<int>(m_eSrcEllips) - static_cast<int>(m_eDstEllips);
    // From Bessel to WGS84 the direction is 0 - 1 = -1, which gives the shifts -128, 481 and 664;
    // the way back has the signs reversed.
    m_iDeltaX = iDirection * kDatumBaseX;
    m_iDeltaY = iDirection * kDatumBaseY;
    m_iDeltaZ = iDirection * kDatumBaseZ;

    m_dTemp = m_arMinor[m_eSrcEllips] / m_arMajor[m_eSrcEllips];
    m_dEsTemp = 1.0 - m_dTemp * m_dTemp;
    m_dDeltaA = m_arMajor[m_eDstEllips] - m_arMajor[m_eSrcEllips];
    // Flattening is 1 - minor/major. The ones cancel, so this is the destination's flattening
    // minus the source's, the same direction as m_dDeltaA.
    m_dDeltaF = m_dTemp - m_arMinor[m_eDstEllips] / m_arMajor[m_eDstEllips];
}

// For a geographic side X is the longitude and Y the latitude, both in degrees; for a plane side
// they are easting and northing in metres. If Tm2Geo throws, neither output has been written.
void TGeoConv::Conv(double dInX, double dInY, double &dOutX, double &dOutY) const
{
    double dLon;
    double dLat;
    if (m_eSrcSystem == GEO_GEOGRAPHIC) {
        dLon = D2R(dInX);
        dLat = D2R(dInY);
    } else {
        Tm2Geo(dInX, dInY, dLon, dLat);
    }

    if (m_eSrcEllips != m_eDstEllips) {
        // The same variables serve as input and output. That works because DatumTrans takes its
        // inputs by value.
        DatumTrans(dLon, dLat, dLon, dLat);
    }

    if (m_eDstSystem == GEO_GEOGRAPHIC) {
        dOutX = R2D(dLon);
        dOutY = R2D(dLat);
    } else {
        Geo2Tm(dLon, dLat, dOutX, dOutY);
    }
}

// Molodensky's shift at height zero: the geocoder gives no heights, and metre accuracy is all the
// delivery distances need.
void TGeoConv::DatumTrans(double dInLon, double dInLat, double &dOutLon, double &dOutLat) const
{
    const double a = m_arMajor[m_eSrcEllips];
    const double es = m_dEsTemp;
    const double t = m_dTemp;

    const double sinLat = std::sin(dInLat);
    const double cosLat = std::cos(dInLat);
    const double sinLon = std::sin(dInLon);
    const double cosLon = std::cos(dInLon);

    const double w = 1.0 - es * sinLat * sinLat;
    // The radii of curvature at this latitude, along the meridian and across it. They turn the
    // shifts in metres into angles.
    const double rm = (1.0 - es) * a / std::pow(w, 1.5);
    const double rn = a / std::sqrt(w);

    const double dLat =
        (-m_iDeltaX * sinLat * cosLon - m_iDeltaY * sinLat * sinLon + m_iDeltaZ * cosLat +
         m_dDeltaA * rn * es * sinLat * cosLat / a + sinLat * (rm / t + rn * t) * m_dDeltaF * cosLat) /
        rm;
    // Divided by the radius of the parallel, which shrinks to nothing at the poles, so the formula
    // holds only away from them.
    const double dLon = (-m_iDeltaX * sinLon + m_iDeltaY * cosLon) / (cosLat * rn);

    dOutLon = dInLon + dLon;
    dOutLat = dInLat + dLat;
}

// Projects radians onto the destination plane by a series in the distance from the central
// meridian. It is exact on that meridian and loses accuracy as the longitude moves away from it.
void TGeoConv::Geo2Tm(double dLon, double dLat, double &dOutX, double &dOutY) const
{
    const double a = m_arMajor[m_eDstEllips];
    const double es = m_dDstEs;
    const double esp = m_dDstEsp;
    const double k0 = m_arScaleFactor[m_eDstSystem];

    // The difference is not wrapped at 180 degrees, so the longitude must be given in the same
    // turn as the central meridian.
    const double dl = dLon - m_arLonCenter[m_eDstSystem];
    const double sinPhi = std::sin(dLat);
    const double cosPhi = std::cos(dLat);
    const double tanPhi = std::tan(dLat);

    const double al = cosPhi * dl;
    const double als = al * al;
    const double c = esp * cosPhi * cosPhi;
    const double tq = tanPhi * tanPhi;
    const double n = a / std::sqrt(1.0 - es * sinPhi * sinPhi);
    const double ml = a * Mlfn(m_dDstE0, m_dDstE1, m_dDstE2, m_dDstE3, dLat);

    // Only odd powers of al occur, so points equally far east and west of the meridian lie equally
    // far from the false easting.
    dOutX =
        k0 * n * al *
            (1.0 +
             als / 6.0 * (1.0 - tq + c + als / 20.0 * (5.0 - 18.0 * tq + tq * tq + 72.0 * c - 58.0 * esp))) +
        m_arFalseEasting[m_eDstSystem];
    // The distance along the meridian from the latitude of origin, plus a term in even powers of
    // al that is the same on both sides of the central meridian.
    dOutY =
        k0 * (ml - m_dDstMl0 +
              n * tanPhi *
                  (als * (0.5 + als / 24.0 *
                                    (5.0 - tq + 9.0 * c + 4.0 * c * c +
                                     als / 30.0 * (61.0 - 58.0 * tq + tq * tq + 600.0 * c - 330.0 * esp))))) +
        m_arFalseNorthing[m_eDstSystem];
}

// Undoes Geo2Tm with the source side's values: it finds the footpoint, the latitude on the central
// meridian with the same northing, and then corrects for the distance from that meridian.
void TGeoConv::Tm2Geo(double dInX, double dInY, double &dOutLon, double &dOutLat) const
{
    const double a = m_arMajor[m_eSrcEllips];
    const double es = m_dSrcEs;
    const double esp = m_dSrcEsp;
    const double k0 = m_arScaleFactor[m_eSrcSystem];
    const double lon0 = m_arLonCenter[m_eSrcSystem];

    // The false offsets were added after scaling, so they come off before the division by k0.
    const double x = dInX - m_arFalseEasting[m_eSrcSystem];
    const double y = dInY - m_arFalseNorthing[m_eSrcSystem];

    // The meridian distance from the equator for a half axis of 1, which is also a good first
    // guess for the latitude.
    const double con = (y / k0 + m_dSrcMl0) / a;
    double phi = con;
    for (int i = 0;; ++i) {
        // This is Mlfn(phi) = con solved for the linear term. The sine terms use the last phi, and
        // delta is the distance to the new one.
        const double delta = (con + m_dSrcE1 * std::sin(2.0 * phi) - m_dSrcE2 * std::sin(4.0 * phi) +
                              m_dSrcE3 * std::sin(6.0 * phi)) /
                                 m_dSrcE0 -
                             phi;
        phi += delta;
        // Written so that a NaN step counts as not settled.
        if (std::fabs(delta) <= kFootpointTolerance) {
            break;
        }
        if (i >= kFootpointMaxIteration) {
            throw GeoConvError(kNoConvergence);
        }
    }

    // At a pole or beyond it the tangent and the division by the cosine are of no use, so the
    // other branch returns the pole itself and the central meridian.
    if (std::fabs(phi) < std::numbers::pi / 2.0) {
        const double s = std::sin(phi);
        const double c0 = std::cos(phi);
        const double tq = std::tan(phi);
        const double c = esp * c0 * c0;
        const double t = tq * tq;
        const double w = 1.0 - es * s * s;
        const double n = a / std::sqrt(w);
        const double r = n * (1.0 - es) / w;
        // The easting as a fraction of the radius of curvature, with the scale taken out; the
        // series below run in its powers.
        const double d = x / (n * k0);
        const double ds = d * d;

        // The correction is taken off because a point beside the central meridian lies nearer the
        // equator than its footpoint.
        dOutLat = phi - (n * tq * ds / r) * (0.5 - ds / 24.0 *
                                                       (5.0 + 3.0 * t + 10.0 * c - 4.0 * c * c - 9.0 * esp -
                                                        ds / 30.0 *
                                                            (61.0 + 90.0 * t + 298.0 * c + 45.0 * t * t -
                                                             252.0 * esp - 3.0 * c * c)));
        dOutLon =
            lon0 + d *
                       (1.0 - ds / 6.0 *
                                  (1.0 + 2.0 * t + c -
                                   ds / 20.0 *
                                       (5.0 - 2.0 * c + 28.0 * t - 3.0 * c * c + 8.0 * esp + 24.0 * t * t))) /
                       c0;
    } else {
        // The sign of the northing, after the false one is removed, chooses the pole.
        dOutLat = std::copysign(std::numbers::pi / 2.0, y);
        dOutLon = lon0;
    }
}

// Splits decimal degrees: 127.5125 gives 127, 30 and 45. The parts are cut toward zero, so with a
// negative value each nonzero part carries the minus: -1.5 gives -1, -30 and 0.
void TGeoConv::D2Dms(double dInDecimalDegree, int &iOutDegree, int &iOutMinute, double &dOutSecond)
{
    int iDegree = static_cast<int>(std::trunc(dInDecimalDegree));
    const double dMinute = (dInDecimalDegree - iDegree) * 60.0;
    int iMinute = static_cast<int>(std::trunc(dMinute));
    double dSecond = (dMinute - iMinute) * 60.0;

    // A value a hair below a whole minute would print as 60 seconds; show it as the next minute.
    if (dSecond + 0.00001 >= 60.0) {
        dSecond = 0.0;
        // The carry can run on into the degree: 126.99999999999 comes out as 127, 0 and 0 instead
        // of 126, 59 and 60.
        if (iMinute == 59) {
            iMinute = 0;
            ++iDegree;
        } else {
            ++iMinute;
        }
    }

    iOutDegree = iDegree;
    iOutMinute = iMinute;
    dOutSecond = dSecond;
}

double TGeoConv::D2R(double dDegree)
{
    return dDegree * std::numbers::pi / 180.0;
}

double TGeoConv::R2D(double dRadian)
{
    return dRadian * 180.0 / std::numbers::pi;
}

// E0Fn to E3Fn give the coefficients of the meridian distance as series in the squared
// eccentricity x. This one is the linear term, slightly below 1: about 0.9983 for x = 0.0067.
double TGeoConv::E0Fn(double x)
{
    return 1.0 - 0.25 * x * (1.0 + x / 16.0 * (3.0 + 1.25 * x));
}

double TGeoConv::E1Fn(double x)
{
    return 0.375 * x * (1.0 + 0.25 * x * (1.0 + 0.46875 * x));
}

double TGeoConv::E2Fn(double x)
{
    return 0.05859375 * x * x * (1.0 + 0.75 * x);
}

// Starts at the third power of x, so it is by far the smallest of the four.
double TGeoConv::E3Fn(double x)
{
    return x * x * x * (35.0 / 3072.0);
}

// The distance from the equator to latitude phi along the meridian, for a half axis of 1; it is 0
// at the equator and negative south of it. Tm2Geo inverts this formula term by term, so the signs
// in both places must change together.
double TGeoConv::Mlfn(double e0, double e1, double e2, double e3, double phi)
{
    return e0 * phi - e1 * std::sin(2.0 * phi) + e2 * std::sin(4.0 * phi) - e3 * std::sin(6.0 * phi);
}
