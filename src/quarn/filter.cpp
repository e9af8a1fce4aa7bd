// Quarn's filter set-up: the measured cutoff points of both models, the
// spline through them that fills the cutoff tables, and the coefficients.
#include "quarn/filter.h"

#include <cmath>
#include <numbers>

namespace quarn {

namespace {

// Draws a cubic through (x1, y1) and (x2, y2) with slopes k1 and k2 by
// forward differences with step `res`.
void interpolate_segment(double x1, double y1, double x2, double y2, double k1, double k2,
                         PointPlotter plot, double res) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double a = ((k1 + k2) - 2 * dy / dx) / (dx * dx);
    const double b = ((k2 - k1) / dx - 3 * (x1 + x2) * a) / 2;
    const double c = k1 - (3 * x1 * a + 2 * b) * x1;
    const double d = y1 - ((x1 * a + b) * x1 + c) * x1;

    double y = ((a * x1 + b) * x1 + c) * x1 + d;
    double dy1 = (3 * a * (x1 + res) + 2 * b) * x1 * res + ((a * res + b) * res + c) * res;
    double d2y = (6 * a * (x1 + res) + 2 * b) * res * res;
    const double d3y = 6 * a * res * res * res;
    for (double x = x1; x <= x2; x += res) {
        plot(x, y);
        y += dy1;
        dy1 += d2y;
        d2y += d3y;
    }
}

// The spline through the points in windows of four: each window draws the
// segment between its middle two points. Repeated x values fix the slope at
// the ends and let the curve jump.
void interpolate(const fc_point *p0, const fc_point *pn, PointPlotter plot, double res) {
    for (const fc_point *p1 = p0 + 1, *p2 = p1 + 1, *p3 = p2 + 1; p2 != pn;
         ++p0, ++p1, ++p2, ++p3) {
        const double x0 = (*p0)[0], y0 = (*p0)[1];
        const double x1 = (*p1)[0], y1 = (*p1)[1];
        const double x2 = (*p2)[0], y2 = (*p2)[1];
        const double x3 = (*p3)[0], y3 = (*p3)[1];
        if (x1 == x2) {
            continue; // a vertical step
        }
        double k1, k2;
        if (x0 == x1 && x2 == x3) {
            k1 = k2 = (y2 - y1) / (x2 - x1);
        } else if (x0 == x1) {
            k2 = (y3 - y1) / (x3 - x1);
            k1 = (3 * (y2 - y1) / (x2 - x1) - k2) / 2;
        } else if (x2 == x3) {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (3 * (y2 - y1) / (x2 - x1) - k1) / 2;
        } else {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (y3 - y1) / (x3 - x1);
        }
        interpolate_segment(x1, y1, x2, y2, k1, k2, plot, res);
    }
}

} // namespace

// Register value, Hz. The 6581 curve drops at 1024.
const fc_point Filter::f0_points_6581[31] = {
    {0, 220},      {0, 220},      {128, 230},    {256, 250},    {384, 300},    {512, 420},
    {640, 780},    {768, 1600},   {832, 2300},   {896, 3200},   {960, 4300},   {992, 5000},
    {1008, 5400},  {1016, 5700},  {1023, 6000},  {1023, 6000},  {1024, 4600},  {1024, 4600},
    {1032, 4800},  {1056, 5300},  {1088, 6000},  {1120, 6600},  {1152, 7200},  {1280, 9500},
    {1408, 12000}, {1536, 14500}, {1664, 16000}, {1792, 17100}, {1920, 17700}, {2047, 18000},
    {2047, 18000}};

const fc_point Filter::f0_points_8580[19] = {
    {0, 0},        {0, 0},        {128, 800},    {256, 1600},  {384, 2500},
    {512, 3300},   {640, 4100},   {768, 4800},   {896, 5600},  {1024, 6500},
    {1152, 7500},  {1280, 8400},  {1408, 9200},  {1536, 9800}, {1664, 10500},
    {1792, 11000}, {1920, 11700}, {2047, 12500}, {2047, 12500}};

Filter::Filter() {
    fc = 0;
    res = 0;
    filt = 0;
    voice3off = 0;
    hp_bp_lp = 0;
    vol = 0;
    Vhp = Vbp = Vlp = Vnf = 0;
    enabled = true;
    set_routing();
    interpolate(f0_points_6581, f0_points_6581 + 30, PointPlotter(f0_6581), 1.0);
    interpolate(f0_points_8580, f0_points_8580 + 18, PointPlotter(f0_8580), 1.0);
    set_chip_model(MOS6581);
}

void Filter::set_chip_model(chip_model model) {
    if (model == MOS8580) {
        mixer_DC = 0;
        f0 = f0_8580;
        f0_points = f0_points_8580;
        f0_count = 19;
    } else {
        mixer_DC = -454; // the 6581 mixer's offset
        f0 = f0_6581;
        f0_points = f0_points_6581;
        f0_count = 31;
    }
    set_w0();
    set_Q();
}

void Filter::reset() {
    fc = 0;
    res = 0;
    filt = 0;
    voice3off = 0;
    hp_bp_lp = 0;
    vol = 0;
    Vhp = Vbp = Vlp = Vnf = 0;
    set_w0();
    set_Q();
    set_routing();
}

// 2 pi f0 times 1.048576, so that a shift by 20 divides by a million cycles;
// limited for stability (16 kHz for single cycles, 4 kHz for steps of 8).
void Filter::set_w0() {
    w0 = static_cast<sound_sample>(2 * std::numbers::pi * f0[fc] * 1.048576);
    const sound_sample w0_max_1 =
        static_cast<sound_sample>(2 * std::numbers::pi * 16000 * 1.048576);
    w0_ceil_1 = w0 <= w0_max_1 ? w0 : w0_max_1;
    const sound_sample w0_max_dt =
        static_cast<sound_sample>(2 * std::numbers::pi * 4000 * 1.048576);
    w0_ceil_dt = w0 <= w0_max_dt ? w0 : w0_max_dt;
}

// Q from 0.707 to 1.707 over the resonance setting.
void Filter::set_Q() {
    _1024_div_Q = static_cast<sound_sample>(1024.0 / (0.707 + 1.0 * res / 15.0));
}

} // namespace quarn
