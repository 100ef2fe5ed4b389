// Texture references and their search: every picture that an image-map node names while a
// shading tree is read is recorded here, and once the read is over each one is located on disk
// through a fixed order of folders, the user being asked for the file as a last resort, and
// loaded into the texture table for its node.
// State, in texture_search.cpp: the reference table, emptied at the start of every tree read and
// every document open; the search memory (replacement names and folders the user chose), kept as
// long as the program runs; the skip-questions state. Called by the shading-tree reader, the
// document conversions and the shader application. User-interface thread only (the search
// changes the current folder).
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

// For every reference in table order: the picture is searched (find_texture_file), then under the
// remembered replacement names, then, unless questions are skipped, the user is told (error text
// 14) and asked through the picture chooser; holding Alt skips every later question. Then its map
// leaves the unregistered state (0x40 cleared) and takes the texture of the reference, found or
// not; a map whose picture loads joins the texture's user list and gets 0x10 when its sizes do
// not keep the picture's proportions.
void texture_refs_resolve();

// Searches the picture in the reference's own folder, the user sub-folders (the current shader's
// family, the current family, general text 433), every folder below the user folder, the
// document folder, the remembered folders and every folder below the document folder. Each try
// takes the name as given, in lower case, in upper case, and for a ".dat" name the name without
// it; then any other letter case. 1 when found, with the reference's name, volume and path set to
// where it lies (volume -1 for a folder found by walking). Walks never follow symbolic links,
// visit at most 4096 folders and look no deeper than 16 levels below their root.
int find_texture_file(TextureRef *ref);
// 1 when the file exists as given, with its last component in lower case or in upper case; the
// first that exists replaces path (256 bytes). Else 0.
int file_find_any_case(char *path);

// With on set, no question is asked and no missing-picture message is shown: developer tools and
// unattended runs. The Alt key at a question sets it as well.
void texture_search_skip_questions(int on);
int texture_search_questions_skipped();

constexpr int texture_search_max_pairs = 20;
constexpr int texture_search_max_folders = 5;
constexpr int texture_walk_max_folders = 4096;
constexpr int texture_walk_max_depth = 16;
int texture_search_pair_count();
int texture_search_folder_count();
// Test seam: forgets the search memory and the skip state, as at program start.
void texture_search_forget();
// The folders the last walk visited (for the tests of the walk bounds).
extern int texture_walk_last_visited;
