// The panorama render driver: turns panorama nodes into pictures with the panorama render
// settings, either the current node alone or, in batch mode, every marked group of linked nodes
// in walk order; names the output files, records a render-queue job before each picture so that
// an interrupted render can be resumed, turns picture outputs by a quarter, and hands finished
// groups to the QuickTime VR builder (pano_qtvr.h) or the VRML world writer (pano_vrml.h). Also
// the render of one picture of the current camera (pano_render_picture).
// State (pano_render.cpp): the driver's run state in one record (names, folders, batch flag, end
// call-back, resume point, progress counts, outcome flags, the node-to-picture table, the job
// being written). Called by the panorama dialog, the render queue and tools/render.
#pragma once

#include <cstdint>

struct PanoramaNode;
struct RenderJob;

// ---- the output table ----
constexpr int pano_kind_picture = 0, pano_kind_qtvr = 1, pano_kind_vrml = 2;
struct PanoOutputType {
    int kind;
    const char *extension;         // what the output name gets (the group file's for 6 to 8)
    const char *picture_extension; // what each picture file gets
    const char *keyword, *alpha_keyword;
};
// By output type 0 to 8 (a type above 8 is stored as 8, below 0 as 0).
constexpr PanoOutputType pano_output_types[] = {
    {pano_kind_picture, "", ".tga", "tga", "tga32"},
    {pano_kind_picture, "", ".tga", "tga", "tga32"},
    {pano_kind_picture, ".tga", ".tga", "tga", "tga32"},
    {pano_kind_picture, ".tga", ".tga", "utga24", "utga32"},
    {pano_kind_picture, ".bmp", ".bmp", "bmp", "bmp"},
    {pano_kind_picture, ".jpg", ".jpg", "jpeg", "jpeg"},
    {pano_kind_qtvr, ".mov", ".tga", "tga", "tga32"},
    {pano_kind_qtvr, ".mov", ".tga", "tga", "tga32"},
    {pano_kind_vrml, ".ivr", ".jpg", "jpeg", "jpeg"},
};
constexpr int pano_output_type_count = sizeof pano_output_types / sizeof pano_output_types[0];

// ---- the run state ----
constexpr int pano_picture_table_size = 149;
struct PanoDriverState {
    char base[256];       // the output name without its extension
    char extension[16];   // the output type's extension
    char group_name[256]; // the group file (movie or world) name, with its extension
    char picture[256];    // the picture file name
    char label[300];      // the progress window's label
    int output_volume;
    char output_folder[256];
    int picture_volume;
    char picture_folder[256]; // the output folder, or the group's sub-folder for types 6 to 8
    char sub_folder[256];     // the group's sub-folder name, "" for picture outputs
    int type;                 // the output type, 0 to 8
    int batch;
    int groups; // marked groups of a batch: letters only with two or more
    void (*end)();
    int resume_group, resume_picture, resume_reached;
    int resuming;            // the render continues a queued job
    int resume_name_pending; // the next picture rendered is the job's interrupted one
    char resume_sub[256];    // the job's sub-folder, for its group
    int total, done;
    int aborted, finished;
    int refused;                                  // a queued job's names were refused: nothing rendered
    int picture_of_node[pano_picture_table_size]; // -1 not rendered
    RenderJob *job;
};
const PanoDriverState &pano_driver_state();
// The picture number the running (or last) render gave the node; -1 none.
int pano_picture_number(int node);

// ---- the driver ----
// What the last render_panorama call was given (the dialog's tests read it).
struct PanoRenderCall {
    long calls;
    int batch, group, node;
};
extern PanoRenderCall pano_render_last_call;
// The whole render: batch over the marked groups, or the current node alone; resume group and
// picture are a queued job's point (0, 0 for a new render); end, when given, is called last.
void render_panorama(int batch, int group, int picture, void (*end)() = nullptr);
// The image writer keyword; sets the base name, extension and type (see the table), or on a
// resume splits the job's composite name "picture\base\extension\group" back. Null when a
// resumed job's names are refused.
const char *pano_output_prepare();
// Renders one node's picture; letter and picture are -1, -1 for a single render.
void pano_render_node(PanoramaNode *node, int node_index, int letter, int picture);
// When no node exists: node 0 from the current camera record (use_current_record) or the view
// camera, named from general text 358 with 0, made current.
void pano_ensure_node(int use_current_record);
// A group walk action that adds 1 to the int counter.
void pano_group_count(int node, void *counter);
// In the current folder: 0 when no file name + extension exists; else 1 after changing name to
// the first free "stem" or "stem#N" (the rule of render_unique_output_name).
int file_name_make_unique(char *name, const char *extension);
// The picture folder of the group of letter index j (0 none): the output folder for pictures;
// the group's sub-folder, made here (or the job's on a resume), for types 6 to 8. 0 after a beep
// when it cannot be made or its path would not fit a job (254 bytes).
int pano_group_folder_prepare(int letter);
// Removes the pictures this render wrote into the group's sub-folder, then the sub-folder when
// it is empty.
void pano_tiles_cleanup();
// The letters of the j-th marked group: "" for 0, "A" to "Z", then "AA", "AB", ...
void pano_group_letters(int j, char *out, int size);

// In a 256-byte name: a known picture, movie or world extension (".tga", ".bmp", ".jpeg", ".jpg",
// ".mov", ".pct", ".pict", ".ivr", any case) is removed and the type's is appended: none for 0 and
// 1, ".tga" for 2 and 3, ".bmp" 4, ".jpg" 5, ".mov" 6 and 7, ".ivr" 8 and above. The base is cut
// at a character boundary when both do not fit.
void pano_name_set_extension(char *name, int type);

// Clears the driver's names and resume state (the settings' reset and the dialog's Render).
void pano_driver_state_reset();

// Renders one panorama picture of the view camera into the file name in folder (volume, path)
// with the image writer keyword, the progress window showing label: P pixels by L lines by the
// settings' resolution, a full turn over the lines, shaded with the settings' options and
// antialiasing. 1 when the picture is complete (also when a resumed one already was); 0 on a
// failure or an abort, with the partial file kept for a resume. pano_render_active is set for
// its length; everything it allocates is freed again on every way out.
int pano_render_picture(const char *name, int volume, const char *folder, const char *label,
                        const char *keyword);
