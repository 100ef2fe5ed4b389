// An independent solar position for checking the sun model: NOAA's solar calculator equations
// (Meeus, low precision), no refraction. Used by the sun tests only.
#pragma once

struct SunReference {
    double elevation; // degrees
    double azimuth;   // degrees from north, clockwise
    double declination;
    double equation_of_time; // minutes
};

// Year, month, day, universal time in hours (may leave 0..24: the date rolls over), latitude and
// longitude in degrees (north and east positive).
SunReference sun_reference(int year, int month, int day, double hours, double latitude, double longitude);
