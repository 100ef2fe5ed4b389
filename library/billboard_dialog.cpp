// The billboard dialog's hand-over (see billboard_dialog.h). State: the manager's dialog pointer.
#include "library/billboard_dialog.h"

#include <algorithm>
#include <cmath>

#include "app/commands.h"
#include "app/tools_panels.h"
#include "library/billboard_manager.h"
#include "scene/scene_document.h"

constexpr int panel_billboard = 70;

static tes_bb_mgr *manager() { return scene_root ? scene_root->billboards : nullptr; }

void billboard_dialog_delete(UIBillboard *) {}

void tes_bb_mgr_open_dialog() {
    try {
        current_panel_id = panel_billboard;
        tes_bb_mgr_refresh_dialog();
    } catch (...) {
    }
}

void tes_bb_mgr_close_dialog() {
    try {
        if (tes_bb_mgr *mgr = manager()) {
            billboard_dialog_delete(mgr->dialog);
            mgr->dialog = nullptr;
        }
    } catch (...) {
    }
}

void tes_bb_mgr_refresh_dialog() {}

// ---- What the dialog's controls show and give -------------------------------------------------


constexpr double light_max = 2.3, light_knee = 1.5;
constexpr double reflection_per_light = 1.4285714285714286; // 1 / 0.7: reflection 255 at 2.2
constexpr double reflection_slope = 178.5;                   // 255 * 0.7
constexpr double pi_half = 1.5707963267948966;

static double within(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

double bb_dialog_light_value(int specular, int reflection, bool *pressed) {
    bool on = reflection >= 1;
    if (pressed)
        *pressed = on;
    if (!on)
        return within(std::asin(std::sqrt(within(specular / 255.0, 0, 1))), 0, pi_half);
    return within(reflection / 255.0 * reflection_per_light + light_knee, 0, light_max);
}

void bb_dialog_light_levels(double a, int *specular, int *reflection, bool *pressed) {
    a = within(a, 0, light_max);
    double s = std::sin(a);
    *specular = (int)(s * s * 255);
    bool on = a > light_knee;
    *reflection = on ? (int)((a - light_knee) * reflection_slope) : 0;
    if (pressed)
        *pressed = on;
}

double bb_dialog_exponent_value(double exponent) {
    return exponent > 0 ? within(std::log10(exponent), 0, 2) : 0;
}
double bb_dialog_exponent_of(double x) { return std::pow(10.0, within(x, 0, 2)); }
double bb_dialog_luminosity_value(int luminosity) { return within(luminosity / 255.0, 0, 1); }
int bb_dialog_luminosity_of(double x) { return (int)(within(x, 0, 1) * 255); }
double bb_dialog_scale_value(double s) { return within(s > 1 ? s * 0.5 : s - 0.5, 0, 1); }
double bb_dialog_scale_of(double x) {
    x = within(x, 0, 1);
    return x > 0.5 ? 2 * x : x + 0.5;
}

// The dial counts from north counter-clockwise; the billboard's angle from east.
int bb_dialog_angle_of_dial(double dial_degrees, bool snap) {
    double a = std::fmod(within(dial_degrees, -1e6, 1e6) + 90.0, 360.0);
    if (a < 0)
        a += 360.0;
    int angle = snap ? (int)(std::lround(a / 15.0) * 15) : (int)a;
    return angle % 360;
}
int bb_dialog_dial_of_angle(double angle) {
    int a = ((int)within(angle, -1e6, 1e6) - 90) % 360;
    return a < 0 ? a + 360 : a;
}
