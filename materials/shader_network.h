// The parameter value network of a shader's interface description: the items (ShaderDescItem)
// pass values between the parameter panel's controls and the fields of the shading-tree nodes
// their association items are bound to. Evaluation pulls a value into an item from the items that
// list it (its sources), inverting operators and choosing the source of least penalty;
// propagation pushes an item's value to its sources, running operators forward and writing node
// fields, which marks the material changed and the preview pixels to redo.
// State, in shader_network.cpp: the round counter and the nesting depth; the items and links
// carry their own stamps. Called by the shader parameter panel and the material undo.
// User-interface thread only.
//
// Descriptions come from shader files, which are outside input: an unbound association reads 0
// (penalty 999) and takes no write, a table position whose node table is missing or of another
// length takes no write (error text 61), a value that is not finite is never stored into a node,
// and evaluation and propagation stop nesting past shader_network_depth_max levels.
#pragma once

#include <cstdint>

struct ShaderDesc;
struct ShaderDescItem;
struct ShaderDescLink;

extern std::int32_t shader_eval_round; // 1 to 65536 once a round has started; 0 before
constexpr int shader_network_depth_max = 256;
constexpr int shader_penalty_missing = 999; // added for a missing source

// Starts a new round: (round mod 65536) + 1; returns it.
std::int32_t shader_new_round();

// The item's value from its sources; the penalty of the source chosen through penalty (may be null).
double shader_item_eval(ShaderDescItem *item, int *penalty);
// The value that the link's owner gives its target; adds its penalty to *penalty.
double shader_link_value(ShaderDescLink *link, int *penalty);
// A new round with the item stamped, then its value pushed to its sources.
void shader_item_changed(ShaderDescItem *item);
// Pushes the item's value to its sources, recursively.
void shader_item_push(ShaderDescItem *item);
// Re-evaluates and redraws every item that has a control: the panel's last edited item first,
// then the others, each in a round of its own.
void shader_ui_refresh_widgets(ShaderDesc *desc);
