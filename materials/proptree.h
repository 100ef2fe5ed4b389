// The property tree of a material: the Surface record that leaves carry and the tree's nodes.
// For now only the leaf ('e') exists, with its creation, freeing and the leaf-surface lookup;
// the pattern, image-map and turbulence nodes and the tree operations join with their module.
// A tree is owned by one holder (a material record); the renderer and ray casting read it.
#pragma once

#include <cstdint>

// SurfaceChannels: the colours a surface uses (a channel above 1 counts as in use).
constexpr std::int32_t surface_channel_diffuse = 0x01;
constexpr std::int32_t surface_channel_transmission = 0x02;
constexpr std::int32_t surface_channel_specular = 0x04;
constexpr std::int32_t surface_channel_reflection = 0x08;
constexpr std::int32_t surface_channel_angle_colour = 0x20;
constexpr std::int32_t surface_channel_refraction = 0x100;

struct Surface {
    std::int32_t diffuse[3];
    std::int32_t transmission[3];
    std::int32_t specular[3];
    std::int32_t reflection[3];
    double spec_exponent;
    double refraction_index;
    double inv_refraction_index;
    std::int32_t channels;
    std::int32_t angle_colour[3];
    double angle_exponent;
};

// Every node begins with its kind letter and tag.
struct PropNode {
    char kind; // 'c', 'e', 'm' or 't'
    std::int32_t tag;
};

struct PropLeaf : PropNode {
    Surface surface;
};

// A zero-filled node of that kind with its defaults; null for a kind not built yet.
PropNode *proptree_new_node(char kind);
void proptree_init_e(PropLeaf *leaf);
// Frees a whole subtree; null does nothing.
void proptree_free(PropNode *node);
// The surface of the leaf that ends the node's chain; null when another kind is met.
Surface *proptree_leaf_surface(PropNode *node);

// The material undo snapshot and the tree view of the shading tree panels. Least real so far:
// no snapshot is kept and no view exists, so these do nothing; the panel of a node kind follows
// the fixed table ('e' 1, 'c' 2, 't' 3, 'm' 4, else 1).
void proptree_backup();
void proptree_backup_restore();
void proptree_view_close();
int proptree_panel_for_kind(int kind);
