// Texture references and their search: every picture that an image-map node names while a
// shading tree is read is recorded here, and once the read is over each one is located on disk
// and loaded into the texture table for its node. Least real for the search: the reference is
// taken as it stands (its folder and name), with no search of the other folders and no question
// to the user; the texture-search issue completes texture_refs_resolve.
// State: the reference table, in texture_search.cpp; emptied at the start of every tree read and
// every document open. Called by the shading-tree reader, the document conversions and the
// shader application. User-interface thread only.
#pragma once

#include <cstdint>

struct PropMapping;

constexpr int texture_ref_text_bytes = 256; // names and folders keep at most 255 bytes

struct TextureRef {
    char name[texture_ref_text_bytes];
    char path[texture_ref_text_bytes]; // the folder
    std::int32_t volume;               // -1 when none is known
    PropMapping *node;
    std::int32_t material; // the leading number of the document conversions' form; -1 otherwise
};

struct TextureRefTable {
    TextureRef *refs; // grows by 20 entries
    int count;
    int capacity;
};

extern TextureRefTable texture_refs;

void texture_ref_reset(); // empties the table (its room is kept)
// Appends a reference; the texts are copied with at most 255 bytes. A refused growth is reported
// by the allocator and the reference is dropped.
void texture_ref_add(const char *name, const char *path, int volume, PropMapping *node);
// The same with the leading material number of the document conversions, kept in the record.
void texture_ref_add(int material, const char *name, const char *path, int volume, PropMapping *node);

// For every reference in table order: its map leaves the unregistered state (0x40 cleared), takes
// the texture of the reference's name and folder, and joins the texture's user list when the
// picture loads.
void texture_refs_resolve();
