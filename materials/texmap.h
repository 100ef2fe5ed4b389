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
