#pragma once

#include <cstdint>
#include <stdexcept>

// The order of the enumerators is the index into the converter's tables.
enum GeoEllips : std::uint8_t {
    GEO_BESSEL1984 = 0,
    GEO_WGS84 = 1,
};

enum GeoSystem : std::uint8_t {
    GEO_GEOGRAPHIC = 0,
    GEO_TMWEST = 1,
    GEO_TMMID = 2,
    GEO_TMEAST = 3,
    GEO_KATEC = 4,
    GEO_UTM52 = 5,
    GEO_UTM51 = 6,
};

// Raised by TGeoConv::Conv when the footpoint latitude of a plane source does not settle.
class GeoConvError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Converts one coordinate pair between the geographic, Korean transverse Mercator, KATEC and UTM systems
// on the Bessel and WGS84 ellipsoids. X is always the longitude or easting, Y the latitude or northing;
// angles go in and out in decimal degrees, plane coordinates in metres.
//
// Everything that does not depend on the point is derived when a side is set, so Conv only reads the
// object and one converter can serve any number of conversions.
class TGeoConv
{
public:
    TGeoConv(GeoEllips eSrcEllips, GeoSystem eSrcSystem, GeoEllips eDstEllips, GeoSystem eDstSystem);

    void SetSrcType(GeoEllips eEllips, GeoSystem eSystem);
    void SetDstType(GeoEllips eEllips, GeoSystem eSystem);

    // Throws GeoConvError ("Latitude failed to converge") for a plane source whose footpoint latitude
    // does not settle; the outputs are then left as they were.
    void Conv(double dInX, double dInY, double &dOutX, double &dOutY) const;

    // Splits decimal degrees into whole degrees, whole minutes and seconds; all three carry the sign of
    // the input.
    static void D2Dms(double dInDecimalDegree, int &iOutDegree, int &iOutMinute, double &dOutSecond);

private:
    static constexpr int kSystemCount = 7;
    static constexpr int kEllipsCount = 2;

    void InitTables();
    void CalcDatumShift();
    void deriveSide(GeoEllips eEllips, GeoSystem eSystem, double &dEs, double &dE, double &dE0, double &dE1,
                    double &dE2, double &dE3, double &dMl0, double &dEsp, double &dInd) const;
    void DatumTrans(double dInLon, double dInLat, double &dOutLon, double &dOutLat) const;
    void Geo2Tm(double dLon, double dLat, double &dOutX, double &dOutY) const;
    void Tm2Geo(double dInX, double dInY, double &dOutLon, double &dOutLat) const;

    static double D2R(double dDegree);
    static double R2D(double dRadian);
    static double E0Fn(double x);
    static double E1Fn(double x);
    static double E2Fn(double x);
    static double E3Fn(double x);
    static double Mlfn(double e0, double e1, double e2, double e3, double phi);

    double m_arFalseEasting[kSystemCount];
    double m_arFalseNorthing[kSystemCount];
    double m_arLatCenter[kSystemCount];
    double m_arLonCenter[kSystemCount];
    double m_arScaleFactor[kSystemCount];

    double m_arMajor[kEllipsCount];
    double m_arMinor[kEllipsCount];

    GeoEllips m_eDstEllips;
    GeoSystem m_eDstSystem;
    GeoEllips m_eSrcEllips;
    GeoSystem m_eSrcSystem;

    double m_dSrcEs = 0;
    double m_dSrcE = 0;
    double m_dSrcE0 = 0;
    double m_dSrcE1 = 0;
    double m_dSrcE2 = 0;
    double m_dSrcE3 = 0;
    double m_dSrcMl0 = 0;
    double m_dSrcEsp = 0;
    double m_dSrcInd = 0;

    double m_dDstEs = 0;
    double m_dDstE = 0;
    double m_dDstE0 = 0;
    double m_dDstE1 = 0;
    double m_dDstE2 = 0;
    double m_dDstE3 = 0;
    double m_dDstMl0 = 0;
    double m_dDstEsp = 0;
    double m_dDstInd = 0;

    std::int32_t m_iDeltaX = 0;
    std::int32_t m_iDeltaY = 0;
    std::int32_t m_iDeltaZ = 0;
    double m_dTemp = 0;
    double m_dEsTemp = 0;
    double m_dDeltaA = 0;
    double m_dDeltaF = 0;
};
