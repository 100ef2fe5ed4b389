// The property tree of a material (its shading tree): the Surface record that leaves carry, the
// four node kinds, and the operations on whole trees: creation, cloning, freeing, parent search
// and unlinking, the walks that collect textures and colours, the geometric operations that move,
// turn, scale and reorient every pattern frame below the edited node, and the cancelable-edit
// backup. State: the one backup and its flag, in proptree.cpp; trees themselves belong to their
// holder (a material record, a spare slot, the backup, a clipboard, a conversion in progress).
// Called by the shading-tree reader and writer, the texture evaluation, the material panels and
// the renderer. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// SurfaceChannels: the colours a surface uses (a colour with a channel above 1 counts as in use).
using SurfaceChannels = std::int32_t;
constexpr SurfaceChannels surface_channel_diffuse = 0x01;
constexpr SurfaceChannels surface_channel_transmission = 0x02;
constexpr SurfaceChannels surface_channel_specular = 0x04;
constexpr SurfaceChannels surface_channel_reflection = 0x08;
constexpr SurfaceChannels surface_channel_angle_colour = 0x20;
constexpr SurfaceChannels surface_channel_refraction = 0x100; // transmits, index other than 1

struct Surface {
    std::int32_t diffuse[3]; // red, green, blue, 0..255
    std::int32_t transmission[3];
    std::int32_t specular[3];
    std::int32_t reflection[3];
    double spec_exponent;        // 6 by default
    double refraction_index;     // kept inside (0, 2); 1 by default
    double inv_refraction_index; // 1 / refraction_index
    SurfaceChannels channels;
    std::int32_t angle_colour[3]; // weighted by the cosine between normal and ray ^ angle_exponent
    double angle_exponent;
};

// MapFlags: the bits of an image map's map_flags.
using MapFlags = std::uint32_t;
constexpr MapFlags map_flag_repeat_u = 0x01;
constexpr MapFlags map_flag_repeat_v = 0x02;
constexpr MapFlags map_flag_u_as_stored = 0x04; // without it the U coordinate is mirrored
constexpr MapFlags map_flag_v_mirrored = 0x08;
constexpr MapFlags map_flag_free_aspect = 0x10;   // the map does not keep the picture's proportions
constexpr MapFlags map_flag_parallel_only = 0x20; // planar only where the face is parallel to the map
constexpr MapFlags map_flag_unregistered = 0x40;  // the node holds no texture reference yet
constexpr MapFlags map_flag_relief_only = 0x80;   // the picture does not colour the surface
constexpr MapFlags map_flag_own = 0x100;          // the picture belongs to the shader and travels with it
constexpr MapFlags map_flag_key_colour = 0x200;   // cut out key_colour
constexpr MapFlags map_flag_key_colour2 = 0x400;  // cut out key_colour2
constexpr MapFlags map_flag_key_range = 0x800;    // cut out every colour between the two, per channel

// The deepest tree the shader-file reader builds; the document's reader is bounded by its
// format's nesting. The recursive walks below therefore stay shallow.
constexpr int PROPTREE_MAX_DEPTH = 64;

struct MipLevel; // a level of a mip chain; defined by the texture sampling

// Every node begins with its kind letter ('c', 'e', 'm' or 't') and its tag (0 in new and cloned
// nodes; the placement dialog and the colour panel keep an image map's last colour entry in it).
// The third field is the first child, except in 'e' leaves, where it is their surface.
struct PropNode {
    char kind;
    std::int32_t tag;
};

// 'e': the end of every chain.
struct PropLeaf : PropNode {
    Surface surface;
};

struct PropProfile {
    std::int32_t count; // 25 floats when present
    float *values;      // owned by the node
};

// 'c': a three-dimensional pattern that chooses or blends between subtree A (child) and B.
struct PropSolid : PropNode {
    PropNode *child;
    PropNode *child2;
    double origin[3];
    double axis_u[3], axis_v[3], axis_w[3]; // unit axes of the pattern frame; (1,1,1), 0, 0 when new
    double cell[3];                         // cell size per axis; 0 = no repetition along that axis
    double freq[3];                         // 1 / cell per axis (a zero component stays 0)
    double threshold[3];                    // 0.5 each when new
    double centre[3];                       // (cell - origin) / 2, recomputed whenever cell or origin changes
    std::int32_t pattern_flags;             // bit 0: all-axes test instead of the checker test
    Surface blend;                          // the mixed surface a blending evaluation returns
    PropProfile profile_u, profile_v, profile_w;
    std::int32_t smooth; // 1: blends A and B by a profile instead of choosing
    unsigned char shape; // 0 checker and bands, 1 spheres, 2 cylinders
};

// 'm': a picture painted on the faces by a projection.
struct PropMapping : PropNode {
    PropNode *child;
    MipLevel *mip_chain; // the map's own chain, built for colour-keyed maps around renders
    double normal[3];    // normal of the map plane
    double origin[3];
    double axis_u[3], axis_v[3]; // base_u and base_v turned by angle about normal; derived
    double base_u[3], base_v[3]; // as stored in files
    float angle;                 // degrees
    double size_u, size_v;
    double inv_size_u, inv_size_v;
    double size_u_saved, size_v_saved;
    double gap_u, gap_v;
    double gap_u_saved, gap_v_saved;
    double offset_u, offset_v; // position of the map origin in the picture; 0.5 when new
    MapFlags map_flags;
    std::int32_t
        projection; // 1, 2 cylindrical about V, U; 4 wrapped; 8 planar with wrap; 0x10 flat; 0x20 by normal
    std::int32_t texture; // index in the texture table; -1 none
    std::int32_t key_colour[3], key_colour2[3];
    std::int32_t map_colour[3]; // as written in files
    double grey_blend;          // blend of map_colour toward mid grey that gives surface.diffuse
    double bump;                // relief strength; 0 = none
    Surface surface;            // diffuse 127, 127, 127 when new
    Surface result;             // what the last evaluation of this node returned

    // 1: the import that made the map fits it to its material when the import ends.
    std::int32_t fit_to_material;
};

// 't': a disturbance of the point before the child is evaluated.
struct PropTurbulence : PropNode {
    PropNode *child;
    double origin[3];
    double freq[3];
    double amplitude[3];      // 1 each when new
    double strength;          // 0 = the point passes through unchanged
    std::int32_t table_count; // floats in table; 0 = the noise function
    float *table;             // owned by the node
    std::int32_t table_split; // 1: three equal parts, one per axis
};

struct Texture;

// ---- Nodes ------------------------------------------------------------------------------------

// A new node of that kind with its defaults; null for another letter. Throws a standard
// exception, after the shortage report, when memory is exhausted.
PropNode *proptree_new_node(char kind);
void *proptree_node_alloc(std::size_t bytes); // zero-filled; throws as above
void proptree_init_c(PropSolid *node);
void proptree_init_e(PropLeaf *node);
void proptree_init_m(PropMapping *node);
void proptree_init_t(PropTurbulence *node);
void proptree_node_free(PropNode *node); // one node block, nothing below it

// ---- Whole trees ------------------------------------------------------------------------------

// Frees a subtree with its tables and (for an 'm' without 0x40) its texture reference. Null, or
// a node of another kind letter, frees nothing.
void proptree_free(PropNode *node);
// proptree_free, unless the node lies in the tree of a material of the table: that breaks the
// rule that the backup never shares nodes with a material, and the program stops.
void proptree_safe_free(PropNode *node);
int proptree_contains(PropNode *root, PropNode *node);
// A deep copy (null for another kind letter). Image maps without 0x100 are left out unless
// keep_maps is set; a kept map takes its own reference on its texture and, with register_users,
// joins the texture's user list once.
PropNode *proptree_clone(PropNode *node, int keep_maps, int register_users);
// The node whose child (which = 0) or child2 (which = 1) is node; null when node is root or not
// in the tree. which may be null.
PropNode *proptree_find_parent(PropNode *root, PropNode *node, int *which);
// Links node's parent to node's child. The node, and for a 'c' its subtree B, leave the tree and
// are not freed. 0 for the root, an 'e' leaf, or a node not in the tree.
int proptree_unlink(PropNode *root, PropNode *node);
// Replaces the current material's tree: with replace_all 0 the leading image maps without 0x100
// stay and new_tree goes below them; otherwise the whole old tree goes. Then the tree-view
// selections are 0, the shader editing is bound again, the preview re-records (and, with a relief
// map, re-hits) the material's pixels and material_changed runs. 0, with nothing done, without a
// current material.
int proptree_replace_current(PropNode *new_tree, int replace_all);

// The row lists of the current material's tree: its leaves and its image maps in depth-first
// order, first children first, in arrays this module keeps (valid until the next enumeration).
// Mode 0 lists the maps that are not own maps, mode 1 only own maps, any other mode all of them;
// maps without a texture are never listed. Any output may be null.
void proptree_rows_enum(int *leaf_count, PropLeaf ***leaves, int *map_count, PropMapping ***maps, int mode);
// The same lists for material i's tree (empty for an index that is not valid).
void proptree_rows_get(int material, int *leaf_count, PropLeaf ***leaves, int *map_count, PropMapping ***maps,
                       int mode);

// ---- Walks ------------------------------------------------------------------------------------

// The surface of the leaf reached by following child through 'm' and 't'; null otherwise.
Surface *proptree_leaf_surface(PropNode *node);
// rgb becomes the diffuse colour of a leaf when some channel of rgb is below the leaf's.
void proptree_max_diffuse(PropNode *node, std::int32_t rgb[3]);
Texture *proptree_first_own_map(PropNode *node); // depth first, subtree A before B; null for none
void proptree_count_maps(PropNode *node, int *counter);
// Hands each map's picture to the library's numbered copier (kind 1): own maps from the given
// source folder, the others from their texture record's folder.
void proptree_collect_map_files(PropNode *node, const char *prefix, int source_volume,
                                const char *source_folder, int dest_volume, const char *dest_folder);
void proptree_rename_textures(PropNode *node); // texture names through the substitution table

// ---- Geometric operations on edit_node and everything below it --------------------------------

// Each is followed by material_changed when some node changed.
void proptree_rotate(const double *matrix); // the rotation part of a 3 x 4 matrix, on 'c' frames
void proptree_translate(double dx, double dy, double dz);
void proptree_scale(double f, int maps_too); // nothing for 1 or 0
void proptree_cycle_axes(int maps_too);

// The steps on one node; each returns 1 when it changed the node.
int proptree_rotate_node(PropNode *node, const double *matrix);
int proptree_translate_node(PropNode *node, const double d[3]);
int proptree_scale_node(PropNode *node, double f, int maps_too);
int proptree_cycle_node(PropNode *node, int maps_too, int turn_degrees);

// axis_u and axis_v := base_u and base_v turned by angle degrees about normal.
void mapping_update_axes(PropMapping *node);
// centre := (cell - origin) / 2 per component.
void box_half_sizes(PropSolid *node);

// ---- Cancelable edit --------------------------------------------------------------------------

// Saves the current material into spare slot 1 and keeps a clone of edit_node as the backup
// (dropping an older one); null, with nothing done, when no node is edited.
PropNode *proptree_backup();
// Cancels the edit: a clone of the backup becomes the current material's whole tree, the
// material's other fields come back from spare slot 1, and the shader's block map is applied
// again. The backup stays.
void proptree_backup_restore();
void proptree_backup_drop();
PropNode *proptree_backup_tree(); // the backup, or null
