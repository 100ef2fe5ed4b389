// Shading trees in the document: one material's property tree (materials/proptree.h) to the
// document's node objects of its shading object and back, node by node through the children.
// No state. Called by the scene build (load) and the document writer (write). User-interface
// thread only.
#pragma once

#include "platform/qdl/qdl.h"

struct PropNode;
struct SurfaceSummary;
class QdlTextConverter;

// Builds the program's tree of the document node (null gives null). Leaves are normalised with
// summary, which gains what their surfaces transmit, reflect and refract; every mapping's
// picture is recorded as a texture reference of material (the material count when the build
// began plus the element number). Throws std::runtime_error for a node of no kind, a document
// projection or solid mode outside its table, or a tree deeper than the format nests; the nodes
// built so far are freed first.
PropNode *shading_load_node(const QnQdl::CQdlNode *node, SurfaceSummary *summary, int material,
                            const QdlTextConverter &converter);

// Makes the document nodes of the tree in the shading object and returns the root's, children
// first. Throws "Property unknown" for a node of another kind letter and "mapping not found" for
// a projection outside the table.
QnQdl::CQdlNode *shading_write_node(QnQdl::CQdlShading *shading, const PropNode *node,
                                    const QdlTextConverter &converter);

// Document projection 0..5 to the program's code, -1 outside; the program's code to the
// document's, -1 outside.
int shading_projection_from_document(int value);
int shading_projection_to_document(int value);
