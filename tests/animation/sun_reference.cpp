// NOAA's solar calculator equations (see sun_reference.h), written from the published formulas.
#include "tests/animation/sun_reference.h"

#include <cmath>

namespace {
// Turns a date, universal time and place into the sun's elevation, azimuth, declination and
// equation of time. The date becomes a Julian day and then centuries since J2000, which give the
// sun's longitude and declination; the hour angle then leads to the position in the sky.
constexpr double pi = 3.14159265358979323846;
double rad(double d) { return d * pi / 180.0; }
double deg(double r) { return r * 180.0 / pi; }
double wrap360(double v) {
    v = std::fmod(v, 360.0);
    // fmod keeps the sign of its argument, so -30 has to be lifted to 330.
    return v < 0 ? v + 360.0 : v;
}
} // namespace

SunReference sun_reference(int year, int month, int day, double hours, double latitude, double longitude) {
    int y = year, m = month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    double a = std::floor(y / 100.0), b = 2 - a + std::floor(a / 4);
    double jd = std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + day + b - 1524.5 + hours / 24;
    double t = (jd - 2451545) / 36525;
    double l0 = wrap360(280.46646 + t * (36000.76983 + 0.0003032 * t));
    double mean = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    double c = std::sin(rad(mean)) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
               std::sin(rad(2 * mean)) * (0.019993 - 0.000101 * t) + 0.000289 * std::sin(rad(3 * mean));
    double omega = 125.04 - 1934.136 * t;
    double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(rad(omega));
    double eps0 = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60) / 60;
    double eps = eps0 + 0.00256 * std::cos(rad(omega));
    double delta = std::asin(std::sin(rad(eps)) * std::sin(rad(lambda)));
    double yy = std::tan(rad(eps / 2)) * std::tan(rad(eps / 2));
    double eot = 4 * deg(yy * std::sin(2 * rad(l0)) - 2 * e * std::sin(rad(mean)) +
                         4 * e * yy * std::sin(rad(mean)) * std::cos(2 * rad(l0)) -
                         0.5 * yy * yy * std::sin(4 * rad(l0)) - 1.25 * e * e * std::sin(2 * rad(mean)));
    double solar = std::fmod(60 * hours + eot + 4 * longitude, 1440.0);
    if (solar < 0)
        solar += 1440.0;
    // Noon, 720 minutes, gives an hour angle of 0; mornings are negative.
    double h = solar / 4 < 0 ? solar / 4 + 180 : solar / 4 - 180;
    double phi = rad(latitude);
    double cosz = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(rad(h));
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    cosz = cosz > 1 ? 1 : cosz < -1 ? -1 : cosz;
    double z = std::acos(cosz);
    double x = (std::sin(phi) * std::cos(z) - std::sin(delta)) / (std::cos(phi) * std::sin(z));
    x = x > 1 ? 1 : x < -1 ? -1 : x;
    // The arccosine cannot tell east from west, so the sign of the hour angle decides.
    double az = h > 0 ? wrap360(deg(std::acos(x)) + 180) : wrap360(540 - deg(std::acos(x)));
    return {90 - deg(z), az, deg(delta), eot};
}
