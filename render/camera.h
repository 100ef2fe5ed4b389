// The camera and primary rays. So far only the module's vector operation that the property tree
// needs; the camera state and its frames come with the renderer's camera work. No state.
#pragma once

// out := the upper-left 3 x 3 block of a matrix of rows of four doubles, times in. out may be in.
void mat3_apply_vector(double *out, const double *matrix, const double *in);
