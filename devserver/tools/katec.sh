#!/bin/sh
# Turns WGS84 "longitude latitude" lines on stdin into KATEC "x y" metres on the Bessel ellipsoid, with
# the same three-parameter datum shift as the desk's converter. Used once to fill the shop positions of
# the seed (SeedData.cpp); the server itself never needs PROJ.
exec cs2cs -f "%.3f" \
  +proj=longlat +datum=WGS84 +to \
  +proj=tmerc +lat_0=38 +lon_0=128 +k=0.9999 +x_0=400000 +y_0=600000 +ellps=bessel \
  +towgs84=-128,481,664 +units=m
