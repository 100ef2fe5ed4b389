// Texture placement on the edited map: centring it on the current material and fitting its size
// to the material's extent. Least real: the placement dialog comes with its own issue; these two
// operations are what the import host needs now. State: none; they work on edit_map and the
// current material. Called by the end of a plug-in import. Interface thread only.
#pragma once

// Moves the map origin to the projection of the material's box centre on the map plane.
void texmap_center_on_material();
// Sizes the map to the material's extent along its base axes, keeping the texture's proportions
// unless map flag 0x10 is set; without a loaded texture the proportions are not applied.
void texmap_fit_to_material();

// Places the current texture map at a preview pick: the picked sample and the preview pixel.
// Least real: the last call is kept for tests.
struct PreviewSample;
void texmap_place_at_pick(const PreviewSample *sample, int x, int y);
// Picks the mapping origin at a sample, relative to the kept one when given. Least real: the last
// call is kept for tests.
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
// A new image map on top of the sample's material, with the named texture; error text 14 and
// nothing else when the picture cannot be loaded. The material becomes current for editing.
void texture_assign_by_name(TextureAssignRequest *request);
