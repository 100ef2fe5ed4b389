// The shading-tree text: the second half of every shader file, one node per line in pre-order
// (a node, then its child; for a 'c' node subtree A completely, then subtree B), each line led by
// the node's kind letter. This module reads that text from the text scanner into a property tree,
// writes a tree back as text, collects only the picture names of a tree without building it, and
// keeps surfaces consistent (surface_normalise), as every reader and the evaluation need.
// State: the reader's own-map mode and its depth counter, in shadetree_io.cpp. The reader uses
// the one global scanner and is not re-entrant. Called by the shader-file reader and writer, and
// by the library, which writes the same format. User-interface thread only.
//
// Shader files are outside input. The reader reads with the end of the source allowed, so a last
// line without its line end still reads; but the end where a node letter or a required value is
// expected, a tree deeper than PROPTREE_MAX_DEPTH, a count out of its bounds, a real that cannot
// be stored, or a folder or picture name longer than 255 bytes make the text malformed.
#pragma once

#include <cstdio>
#include <stdexcept>

#include "materials/proptree.h"

struct SurfaceSummary;

// Thrown by the node readers when the text is malformed; the nodes of the node being read are
// freed before it leaves them. shadetree_read and shadetree_scan_map_names catch it.
class ShadeTreeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- Reading ----------------------------------------------------------------------------------

// The tree at the scanner's current position. For the length of the read every image map is an
// own map (0x100); the texture reference table and the scene-wide summary are emptied first; when
// material is 0 or more, its flags 0x01, 0x02 and 0x08 are set again from the summary; then every
// picture met is located and loaded (texture_refs_resolve). Null when the text is malformed: the
// nodes read are freed and the reference table is emptied, and the scanner's line number tells
// where reading stopped. A memory shortage throws a standard exception, with everything freed.
PropNode *shadetree_read(int material);

// One node and its subtree, by its kind letter: 'c', 'e', 'm' and 't'; any other letter is put
// back and the line read as an 'e' leaf. Throws ShadeTreeError.
PropNode *shadetree_read_node();
// One node of that kind, read after its letter, with its subtree. Throw ShadeTreeError.
PropLeaf *shadetree_read_leaf();
PropSolid *shadetree_read_solid();
PropMapping *shadetree_read_map();

// 1 while shadetree_read runs: the maps read belong to the shader.
int shadetree_own_map_mode();

// Reads a tree section to the end of the source without building nodes and records, in file
// order, the picture names of its image maps as the block-map names (matfile.h), after freeing
// the earlier ones. 1, or 0 for a malformed section (a picture name longer than 255 bytes).
int shadetree_scan_map_names();

// ---- Writing ----------------------------------------------------------------------------------

// Writes the tree with its root at depth (0 in shader files); each line is indented by five
// blanks per depth. An image map without texture is left out and its child takes its place at
// the same depth. A map names its texture through the file-name substitution table. Profile
// tables are written with 25 entries each: a shorter table is filled up with its last entry, a
// longer one cut.
void shadetree_write(FILE *file, int depth, const PropNode *root);
void shadetree_write_solid(FILE *file, int depth, const PropSolid *node);
void shadetree_write_turbulence(FILE *file, int depth, const PropTurbulence *node);
void shadetree_write_leaf(FILE *file, int depth, const PropLeaf *node);
void shadetree_write_map(FILE *file, int depth, const PropMapping *node);

// ---- Surfaces ---------------------------------------------------------------------------------

// Brings a refraction index outside (0, 2) to 1 and stores its reciprocal, then recomputes the
// channel flags (a colour with a channel above 1 is in use; 0x100 for a transmitting surface whose
// index is not 1), setting the summary's bytes as found (summary may be null). 1 when the channel
// flags changed, else 0.
int surface_normalise(SurfaceSummary *summary, Surface *surface);
int surface_normalise_scene(Surface *surface); // with the scene-wide summary
