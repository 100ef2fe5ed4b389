// The billboard dialog's hand-over: the manager opens the inspector of the billboard of the
// current material as panel 70 on interface window 70, refreshes it when the current material
// changes, and closes it. State: the manager's dialog pointer. Called by the manager, the
// undo, the drag and the panel table.
#pragma once

#include <cstdint>
#include <vector>

#include "app/citf_window.h"

class billboard;
struct Control;
struct ItfValueGroup;

// The inspector of one billboard on interface window 70: its picture, photo settings, scale,
// angle, camera turn and map options, and its deletion. Every edit memorizes the billboard undo.
class UIBillboard : public CITFWindow {
  public:
    // Opens window 70 and its controls; throws when they cannot be made (nothing stays open).
    UIBillboard(int window, billboard *b);
    ~UIBillboard() override;
    void close() override; // tears the dialog down
    int key(int k) override;
    // Shows b's values (throws for an unknown behaviour).
    void refresh_values(billboard *b);
    billboard *shown() const { return bb_; }
    const Control *picture() const { return picture_; }
    bool busy() const { return busy_; }
    // The texture of the material editor's map in item 4 (grey when it cannot be read); throws
    // without a current map or picture control.
    void draw_picture();

    // The control callbacks (static: the controls call plain functions).
    static void on_light(Control *c);
    static void on_exponent(Control *c);
    static void on_luminosity(Control *c);
    static void on_scale(Control *c);
    static void on_delete(Control *c);
    static void on_camera(int value, int on);
    static void on_map(int value, int on);
    static void on_dial(double angle);

  private:
    void open_controls();
    void tear_down();
    void set_indicator(bool pressed);
    void fill_with_no_picture(int w, int h);
    static void not_busy();

    billboard *bb_;
    Control *picture_ = nullptr, *delete_ = nullptr, *indicator_ = nullptr, *label_ = nullptr;
    ItfValueGroup *light_ = nullptr, *exponent_ = nullptr, *luminosity_ = nullptr, *scale_ = nullptr;
    bool dial_ = false, torn_ = false;
    bool busy_ = false;
    std::vector<std::uint32_t> picture_pixels_; // item 4's image, kept while shown
};

// Deletes a dialog the manager held; nothing for none. Never throws.
void billboard_dialog_delete(UIBillboard *dialog);

// ---- What the dialog's controls show and give -------------------------------------------------
// Each value shown is limited to its control's range and is never NaN: a damaged document's
// exponent of 0 or less shows 0, one above 100 shows 2; a specular level above 255 shows pi/2; a
// scale below 0.5 shows 0.

// The light slider (0 to 2.3) of a billboard's specular and reflection levels; *pressed: the
// brightness indicator is shown pressed (reflection 1 or more).
double bb_dialog_light_value(int specular, int reflection, bool *pressed);
// The specular and reflection levels of light slider value a; *pressed as above (a above 1.5).
void bb_dialog_light_levels(double a, int *specular, int *reflection, bool *pressed);
double bb_dialog_exponent_value(double exponent); // log10, within 0 to 2
double bb_dialog_exponent_of(double x);            // 10^x
double bb_dialog_luminosity_value(int luminosity); // / 255, within 0 to 1
int bb_dialog_luminosity_of(double x);             // trunc(x * 255)
double bb_dialog_scale_value(double scale);        // s / 2 above 1, else s - 0.5; within 0 to 1
double bb_dialog_scale_of(double x);               // 2x above 0.5, else x + 0.5
// The billboard's angle of the dial's (north 0, counter-clockwise), snapped to 15 degrees with
// Control; and back.
int bb_dialog_angle_of_dial(double dial_degrees, bool snap);
int bb_dialog_dial_of_angle(double angle);
