// Texture placement on the edited map: centring it on the current material and fitting its size
// to the material's extent; and the texture bar of the material panels (a strip at the bottom of
// the panel window whose button opens the placement dialog; its items are those of window 199). Least real: the placement dialog comes with its own issue; these two
// operations are what the import host needs now. State: none; they work on edit_map and the
// current material. Called by the end of a plug-in import. Interface thread only.
#pragma once

// Moves the map origin to the projection of the material's box centre on the map plane.
void texmap_center_on_material();
// Sizes the map to the material's extent along its base axes, keeping the texture's proportions
// unless map flag 0x10 is set; without a loaded texture the proportions are not applied.
void texmap_fit_to_material();

// Places the current texture map at a preview pick (the picked sample and the preview pixel): the
// marker on the pixel, the map oriented to the sample's face with its origin at the hit point.
// The last call is kept for tests.
struct PreviewSample;
void texmap_place_at_pick(const PreviewSample *sample, int x, int y);
// Moves the current material's solid frame and own maps to the picked sample's hit point
// (absolute), or by the move from the reference sample (relative); the last call is kept for tests.
void mapping_pick_origin(const PreviewSample *sample, const PreviewSample *relative_to);
struct TexmapPickCalls {
    long places, origins;
    const PreviewSample *sample, *relative_to;
    int x, y;
};
extern TexmapPickCalls texmap_pick_calls;

// ---- Texture assignment by name ----------------------------------------------------------------
// Least real: the orientation to a face and the assignment without the keep-aspect flag, the
// fit and the gaps; the placement issue completes them.
struct PropMapping;
struct TextureAssignRequest {
    const char *name;   // picture file name
    int folder_volume;
    const char *folder; // "" for the library
    const PreviewSample *sample;
    double size_u, size_v;
    double gap_u, gap_v;
    int keep_aspect, fit;
};
// Orients the map to the sample's face, facing the camera.
void texmap_orient_to_face(const PreviewSample *sample, PropMapping *map);
// A new image map on top of the sample's material, with the named texture, oriented to the
// sample's face at its hit point: free proportions (0x10) without keep_aspect; with fit, centred
// and fitted to the material and the size written back into the request, else the request's size;
// the request's gaps, a saved gap that is not above 0 being the size. Error text 14 and nothing
// else when the picture cannot be loaded. The material becomes current for editing.
void texture_assign_by_name(TextureAssignRequest *request);

// ---- The values the placement dialog hands to the size dialog and takes back ------------------
struct TexmapPending {
    double size_u = 0, size_v = 0, gap_u = 0, gap_v = 0; // centimetres
    int keep_aspect = 1, fit = 0;                      // kept from one opening to the next
    char name[256] = "";                               // the picture's file name
    int pixel_width = 0, pixel_height = 0;
    int folder_volume = 0;
    char folder[256] = ""; // the chosen picture's folder
    int new_picture = 0;   // 1: a picture being added; 0: the current map being resized
};
extern TexmapPending texmap_pending;
// The size dialog's OK: a new picture is assigned to the current material at its picked sample
// (when that sample is of the current material); the current map takes the size and gaps.
void texmap_apply_size();
// The texture bar: enlarges window n once per load of its description by the bar, with item
// 7503's frame and item 7502's text; puts the button of item 7500 in it; shows picture 7501 on
// the button while the current material has image maps, else 7500; removes the button.
void texmap_bar_layout(int window);
void texmap_bar_create(int window);
void texmap_bar_refresh();
void texmap_bar_remove();
struct Control;
Control *texmap_bar_button();
