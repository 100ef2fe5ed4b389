// Named pictures ("sub-images") of the interface toolkit. Least real: only the release of one
// picture exists, which the shader descriptions need for their items' pictures; the interface
// description issue replaces this file with the picture registry.
#pragma once

struct SubImage; // defined with the picture registry

// Unlinks and frees one picture; 0 for a null picture. Least real: no picture is ever made, so
// there is nothing to free and the result is 0.
int simage_destroy(SubImage *picture);
