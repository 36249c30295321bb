#!/bin/sh
# Writes katec_reference.txt: longitude and latitude on a half-degree grid over Korea, with the KATEC
# easting and northing on the Bessel ellipsoid that PROJ's cs2cs computes for them twice:
#   - taking the point as WGS84, shifted to Bessel (what the client does with geocoder results);
#   - taking the point as Bessel already, so the projection is checked alone, without the shift.
#
# PROJ applies the three-parameter shift exactly, through geocentric coordinates, and projects with its
# own transverse Mercator, so it shares no code or approximation with TGeoConv. +towgs84 gives the shift
# from Bessel to WGS84, the negation of the converter's WGS84-to-Bessel shift 128, -481, -664.
#
# The Bessel source carries the same +towgs84 as the destination so that PROJ sees one datum on both
# sides and applies no shift at all.
#
# Run by hand (Debian: apt-get install proj-bin) from any folder; the build never runs it.
set -eu
cd "$(dirname "$0")"

points=$(mktemp)
shifted=$(mktemp)
projected=$(mktemp)
trap 'rm -f "$points" "$shifted" "$projected"' EXIT

for lat in 33.0 33.5 34.0 34.5 35.0 35.5 36.0 36.5 37.0 37.5 38.0 38.5; do
    for lon in 125.0 125.5 126.0 126.5 127.0 127.5 128.0 128.5 129.0 129.5 130.0; do
        echo "$lon $lat"
    done
done >"$points"

wgs84="+proj=longlat +datum=WGS84 +no_defs"
bessel="+proj=longlat +ellps=bessel +towgs84=-128,481,664 +no_defs"
katec="+proj=tmerc +lat_0=38 +lon_0=128 +k=0.9999 +x_0=400000 +y_0=600000 +ellps=bessel +towgs84=-128,481,664 +units=m +no_defs"

# shellcheck disable=SC2086 # the definitions are meant to split into words
cs2cs -f %.4f $wgs84 +to $katec <"$points" | awk '{ print $1, $2 }' >"$shifted"
# shellcheck disable=SC2086
cs2cs -f %.4f $bessel +to $katec <"$points" | awk '{ print $1, $2 }' >"$projected"

{
    echo "# made by make_katec_reference.sh with PROJ $(cs2cs 2>&1 | head -n 1)"
    echo "# columns 3-4: cs2cs -f %.4f $wgs84 +to $katec"
    echo "# columns 5-6: cs2cs -f %.4f $bessel +to $katec"
    echo "# lon lat wgs84_katec_easting wgs84_katec_northing bessel_katec_easting bessel_katec_northing"
    paste -d ' ' "$points" "$shifted" "$projected"
} >katec_reference.txt
