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
