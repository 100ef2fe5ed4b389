// Axis-aligned boxes: the bounds of materials and of the whole scene. Only the box value itself
// is here for now; the box operations come with the core geometry module.
#pragma once

// Six doubles in this order; all comparisons on boxes are closed.
struct Box3d {
    double xmin, xmax, ymin, ymax, zmin, zmax;
};
