// The shading-tree text (see shadetree_io.h). State: the reader's own-map mode and its depth.
// Every node reader allocates its node first and frees it (with whatever was linked below it)
// when a ShadeTreeError or a shortage leaves it, so a malformed text never leaves a partial tree.
#include "materials/shadetree_io.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/paths.h"
#include "core/scanner.h"
#include "materials/texture.h"
#include "materials/matfile.h"
#include "materials/name_subst.h"
#include "materials/texture.h"
#include "materials/texture_search.h"

// Turns the text of a shading tree into linked nodes and back, and works out which light channels
// a surface uses. shadetree_read resets the depth, the texture references and the scene summary,
// then shadetree_read_node picks a node reader by letter; solids, turbulences and maps call it
// again for their children, while a leaf ends a branch. Maps queue their texture references on the
// way down and surfaces add to the summary, so both are used only once the whole tree has been
// read. Failures travel as exceptions, and shadetree_read turns tree and scan errors into null.
// The writers walk the same tree and emit the positions in the order the readers take them.
static struct {
    int own_map_mode; // 1 while shadetree_read runs
    int depth;        // nodes open on the reader's way down
} shadetree_reader = {0, 0};

constexpr int shadetree_profile_entries = 25;      // floats of each profile table
// Bounds the allocation that a count in the text can ask for: at most 65536 floats, 256 KiB with
// four-byte floats.
constexpr int shadetree_noise_table_max = 65536;   // floats of a turbulence table
constexpr std::size_t shadetree_path_max = 255;    // bytes of a picture name or folder
constexpr std::size_t shadetree_long_token = 512;  // room to see that a name is too long
constexpr const char *shadetree_indent = "     "; // one depth

int shadetree_own_map_mode() { return shadetree_reader.own_map_mode; }

// ---- Values -----------------------------------------------------------------------------------

[[noreturn]] static void shadetree_fail(const char *what) { throw ShadeTreeError(what); }

// Plain comparisons accept the scanner's -1 for the end of the source and do not depend on the
// locale.
static bool is_digit(int c) { return c >= '0' && c <= '9'; }
static bool is_line_end(int c) { return c == '\r' || c == '\n'; }

// A required value: the end of the source here makes the text malformed.
static void shadetree_need_value() {
    // Only peeks, so the value itself is still there for the scanner call that follows.
    if (scan_peek_nonblank() == -1)
        shadetree_fail("the tree ends where a value is expected");
}

// A real. An infinite one (an exponent beyond the range of doubles) cannot be written back.
static double shadetree_real() {
    shadetree_need_value();
    double v = scan_read_double();
    // Rejects NaN as well as infinity, so callers that compare or convert the result need not test
    // for either.
    if (!std::isfinite(v))
        shadetree_fail("a real out of range");
    return v;
}

static float shadetree_float() {
    double v = shadetree_real();
    // Tested before the cast, because converting a double beyond the float range is undefined.
    // 1e39 is a valid real but fails here.
    if (std::fabs(v) > FLT_MAX)
        shadetree_fail("a real out of the range of floats");
    return (float)v;
}

static void shadetree_vec3(double v[3]) {
    for (int k = 0; k < 3; ++k)
        v[k] = shadetree_real();
}

static void shadetree_colour(std::int32_t rgb[3]) {
    for (int k = 0; k < 3; ++k) {
        shadetree_need_value();
        int c = scan_read_color_component();
        // A negative component becomes 0; no upper limit is applied here.
        rgb[k] = c < 0 ? 0 : c;
    }
}

static int shadetree_int() {
    shadetree_need_value();
    return scan_read_int();
}

// One lettered position: the next character after blanks and comments, taken.
static int shadetree_letter() {
    int c = scan_next_nonblank();
    if (c == -1)
        shadetree_fail("the tree ends where a letter is expected");
    return c;
}

// A name or folder token of at most 255 bytes into out (256 bytes): a longer one is malformed,
// since a cut name would name another file.
static void shadetree_path_token(char *out) {
    shadetree_need_value();
    // The token is read into a larger buffer than the result needs: a 300-byte name arrives with
    // its length visible and fails, where a 256-byte buffer would have hidden the excess.
    char token[shadetree_long_token];
    scan_read_token(token, sizeof token);
    if (std::strlen(token) > shadetree_path_max)
        shadetree_fail("a name longer than 255 bytes");
    // At most 255 bytes plus the terminator are copied, which is exactly what the caller's buffer
    // must hold.
    std::memcpy(out, token, std::strlen(token) + 1);
}

// The optional groups of an 'e' line: present when the line goes on (not its end, nor a comment).
static bool shadetree_leaf_line_goes_on() {
    int c = scan_peek_after_spaces();
    // A '#' counts as the end of the line's values, so a comment after the last group is not read
    // as another number.
    return c != -1 && !is_line_end(c) && c != '#';
}

// The optional table of a 't' line: present when no line end follows on the line.
static bool shadetree_turbulence_line_goes_on() {
    int c = scan_peek_after_spaces();
    return c != -1 && !is_line_end(c);
}

// A word up to the next blank on the line, into out (size bytes, the rest dropped); the blank or
// line end after it stays unread, so the tests that follow still see the line.
static void shadetree_word(char *out, std::size_t size) {
    std::size_t n = 0;
    for (;;) {
        int c = scan_getc();
        // Tab to carriage return covers the line ends too, so a word never runs on into the next
        // line.
        if (c == -1 || c == ' ' || (c >= '\t' && c <= '\r')) {
            scan_ungetc(c);
            break;
        }
        // Keeps one byte for the terminator. Characters beyond that are still consumed, so a long
        // word is passed over whole and not split into two.
        if (n + 1 < size)
            out[n++] = (char)c;
    }
    out[n] = '\0';
}

static void vec3_normalise(double v[3]) {
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero and is not divided into NaNs.
    if (length > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

// ---- Node readers -----------------------------------------------------------------------------

// Frees the node and rethrows when reading its fields or subtree fails.
template <class Node, class Read> static Node *shadetree_guarded(Node *node, Read &&read) {
    try {
        // The child links are assigned inside this call, and only after the child's reader has
        // returned. A child that fails has therefore freed itself and was never linked here, so
        // freeing this node cannot free it twice; a first child that succeeded is linked and goes
        // with its parent.
        read(node);
    } catch (...) {
        proptree_free(node);
        // Rethrown so that each enclosing node frees itself in turn, up to shadetree_read.
        throw;
    }
    return node;
}

PropLeaf *shadetree_read_leaf() {
    auto *leaf = static_cast<PropLeaf *>(proptree_new_node('e'));
    return shadetree_guarded(leaf, [](PropLeaf *node) {
        Surface &s = node->surface;
        shadetree_colour(s.diffuse);
        shadetree_colour(s.specular);
        shadetree_colour(s.reflection);
        shadetree_colour(s.transmission);
        s.spec_exponent = shadetree_real();
        s.refraction_index = shadetree_real();
        // The tail of the line is optional and strictly ordered: angle colour with its exponent,
        // then w, then x. Each group is looked for only when the one before it was present, and an
        // absent one leaves the fields as the new node had them.
        if (shadetree_leaf_line_goes_on()) {
            shadetree_colour(s.angle_colour);
            s.angle_exponent = shadetree_real();
            if (shadetree_leaf_line_goes_on()) {
                shadetree_need_value();
                scan_read_double_range(0.0, 1.0); // w: checked and dropped
                if (shadetree_leaf_line_goes_on())
                    shadetree_real(); // x: dropped
            }
        }
        // Must come after the optional groups, since the angle colour also decides a channel bit.
        surface_normalise_scene(&s);
    });
}

// Reads the three tables in the order u, v, w. The caller has already taken the first number to
// tell tables from the -1 marker, so it is passed in and 74 more follow: 24 for u, then 25 each
// for v and w.
static void shadetree_read_profiles(PropSolid *node, double first) {
    PropProfile *tables[3] = {&node->profile_u, &node->profile_v, &node->profile_w};
    for (PropProfile *table : tables) {
        // All three tables are attached to the node before any further value is read, so a failure
        // halfway leaves them within reach of the cleanup in shadetree_guarded.
        table->values = (float *)proptree_node_alloc(sizeof(float) * shadetree_profile_entries);
        table->count = shadetree_profile_entries;
    }
    if (std::fabs(first) > FLT_MAX)
        shadetree_fail("a real out of the range of floats");
    node->profile_u.values[0] = (float)first;
    for (int t = 0; t < 3; ++t)
        for (int i = t == 0 ? 1 : 0; i < shadetree_profile_entries; ++i)
            tables[t]->values[i] = shadetree_float();
}

// The optional word: "Smoothed" or "Boolean", with the optional tables, or "S". True when the
// word was "S", which sets pattern bit 0.
static bool shadetree_solid_word(PropSolid *node) {
    int c = scan_peek_after_spaces();
    // Peeking first keeps a shape letter or a line end untouched for the tests the caller makes
    // next.
    if (c != 'S' && c != 'B')
        return false;
    char word[32];
    shadetree_word(word, sizeof word);
    if (std::strcmp(word, "S") == 0) {
        node->pattern_flags |= 1;
        return true;
    }
    if (std::strcmp(word, "Smoothed") != 0 && std::strcmp(word, "Boolean") != 0)
        return false; // another word is ignored
    node->smooth = word[0] == 'S';
    // Tables are recognised by how a number starts. In "Smoothed S b" the next character is 'S',
    // so no table is read and the caller handles the two letters.
    c = scan_peek_after_spaces();
    if (c == '.' || c == '-' || is_digit(c)) {
        double first = shadetree_real();
        if (first != -1.0) // -1: no tables
            shadetree_read_profiles(node, first);
    }
    return false;
}

// Without one of these letters the shape stays as the new node had it. The writer uses only 'b'
// and 'y', so shape 0 goes out without a letter.
static void shadetree_solid_shape(PropSolid *node) {
    int c = scan_peek_after_spaces();
    if (c == 'a' || c == 'b' || c == 'y') {
        scan_getc();
        node->shape = c == 'b' ? 1 : c == 'y' ? 2 : 0;
    }
}

PropSolid *shadetree_read_solid() {
    auto *solid = static_cast<PropSolid *>(proptree_new_node('c'));
    return shadetree_guarded(solid, [](PropSolid *node) {
        shadetree_vec3(node->origin);
        shadetree_vec3(node->axis_u);
        shadetree_vec3(node->axis_v);
        shadetree_vec3(node->axis_w);
        shadetree_vec3(node->cell);
        shadetree_vec3(node->threshold);
        // The axes in the text may have any length; from here on only their directions count, and
        // the sizes come from the cell.
        vec3_normalise(node->axis_u);
        vec3_normalise(node->axis_v);
        vec3_normalise(node->axis_w);
        // Reciprocal of the cell size, so a cell of 4 gives 0.25. A cell of 0 gives 0 and not
        // infinity.
        for (int k = 0; k < 3; ++k)
            node->freq[k] = node->cell[k] != 0 ? 1.0 / node->cell[k] : 0.0;
        box_half_sizes(node);
        bool by_token = shadetree_solid_word(node);
        // After "Smoothed", "Boolean", an ignored word or no word at all, a single S may still
        // follow. When the word itself was "S" the bit is already set and a second one is not
        // looked for.
        if (!by_token) {
            int c = scan_peek_after_spaces();
            if (c == 'S' || c == 's') {
                scan_getc();
                node->pattern_flags |= 1;
            }
        }
        shadetree_solid_shape(node);
        // Both children are required and follow in this order; the first is read with its whole
        // subtree before the second begins.
        node->child = shadetree_read_node();
        node->child2 = shadetree_read_node();
    });
}

static PropTurbulence *shadetree_read_turbulence() {
    auto *turbulence = static_cast<PropTurbulence *>(proptree_new_node('t'));
    return shadetree_guarded(turbulence, [](PropTurbulence *node) {
        shadetree_vec3(node->origin);
        shadetree_vec3(node->freq);
        shadetree_vec3(node->amplitude);
        node->strength = shadetree_real();
        if (shadetree_turbulence_line_goes_on()) {
            double count = shadetree_real();
            // The range is checked while the count is still a double, because converting a value
            // outside the int range is undefined. A fraction is dropped afterwards, so 2.7 reads
            // two entries, and 0 means no table.
            if (!(count >= 0 && count <= shadetree_noise_table_max))
                shadetree_fail("a noise table count out of range");
            int n = (int)count;
            if (n > 0) {
                // Attached before its entries are read, so the node owns it if one of them fails.
                node->table = (float *)proptree_node_alloc(sizeof(float) * (std::size_t)n);
                node->table_count = n;
                for (int i = 0; i < n; ++i)
                    node->table[i] = shadetree_float();
            }
        }
        node->table_split = 0;
        node->child = shadetree_read_node();
    });
}

// A folder written on the original platform: "\" becomes "/", a drive is dropped, and a folder
// that is not empty ends with "/" (an empty one would otherwise become the root).
static void shadetree_folder(char *path) {
    for (char *p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    char tail[path_max_bytes];
    path_tail_after_drive(path, tail, sizeof tail);
    std::size_t n = std::strlen(tail);
    if (n > 0 && tail[n - 1] != '/') {
        // A folder of 254 bytes still has room for the separator; one of 255 without it fails
        // instead of being cut.
        if (n + 1 > shadetree_path_max)
            shadetree_fail("a folder longer than 255 bytes");
        tail[n++] = '/';
        tail[n] = '\0';
    }
    std::memcpy(path, tail, n + 1);
}

// The cut-out position: "C" or "T" with their colours and letters, any other letter none.
static void shadetree_map_cutout(PropMapping *m) {
    int c = shadetree_letter();
    if (c == 'C') {
        shadetree_colour(m->key_colour);
        if (shadetree_letter() == 'Y')
            m->map_flags |= map_flag_key_colour;
        shadetree_colour(m->key_colour2);
        if (shadetree_letter() == 'Y')
            m->map_flags |= map_flag_key_colour2;
        if (shadetree_letter() == 'Y')
            m->map_flags |= map_flag_key_range;
    } else if (c == 'T') {
        shadetree_colour(m->key_colour);
        m->map_flags |= map_flag_key_colour;
        // The position after the cut-out is a letter, so a digit here can only begin the second
        // colour.
        if (is_digit(scan_peek_nonblank())) {
            shadetree_colour(m->key_colour2);
            m->map_flags |= map_flag_key_colour2 | map_flag_key_range;
        } else {
            // With one colour given, the second repeats it, but its flag and the range flag stay
            // off.
            std::memcpy(m->key_colour2, m->key_colour, sizeof m->key_colour);
        }
    }
}

static std::int32_t shadetree_projection(int letter) {
    switch (letter) {
    case 'C':
        return 1;
    case 'D':
        return 2;
    case 'S':
        return 4;
    case 'M':
        return 0x10;
    case 'Q':
        return 0x20;
    default:
        // Any other letter gives 8, which the writer puts out as "P", so the value survives a
        // round trip.
        return 8;
    }
}

// The map colour, blended toward grey when "V" and a weight follow. Every channel of the blend
// must fit an int, since the blend truncates it.
static void shadetree_map_colour(PropMapping *m) {
    shadetree_colour(m->map_colour);
    int c = scan_next_nonblank();
    if (c != 'V') {
        // The character belongs to the specular colour that follows, so it is given back. Without
        // "V" the diffuse colour is the map colour itself and grey_blend stays untouched.
        scan_ungetc(c);
        std::memcpy(m->surface.diffuse, m->map_colour, sizeof m->map_colour);
        return;
    }
    double g = shadetree_real();
    for (std::int32_t channel : m->map_colour) {
        // Weight 1 keeps the channel and weight 0 gives 127. With g = 0.25 a channel of 255
        // becomes 0.75 * 127 + 0.25 * 255 = 159.
        double v = (1.0 - g) * 127.0 + g * channel;
        if (!(v > (double)INT_MIN && v < (double)INT_MAX))
            shadetree_fail("a grey blend out of range");
    }
    m->grey_blend = g;
    colour_blend_to_grey(m->map_colour, g, m->surface.diffuse);
}

// The fields of an 'm' line, from its name to its surface; name and folder go to the caller.
static void shadetree_map_fields(PropMapping *m, char *name, char *folder, int *volume) {
    shadetree_path_token(name);
    folder[0] = '\0';
    *volume = -1;
    // The quote is only peeked at, so the token reader still sees it. Folder and volume come
    // together or not at all; without them the caller gets an empty folder and volume -1.
    if (scan_peek_nonblank() == '"') {
        shadetree_path_token(folder);
        shadetree_folder(folder);
        *volume = shadetree_int();
    }
    if (scan_peek_nonblank() == 'K') {
        scan_getc();
        m->map_flags |= map_flag_own;
    }
    shadetree_vec3(m->origin);
    shadetree_vec3(m->normal);
    shadetree_vec3(m->base_u);
    shadetree_vec3(m->base_v);
    m->angle = shadetree_float();
    m->size_u = shadetree_real();
    m->size_v = shadetree_real();
    m->bump = shadetree_real();
    int c = scan_peek_nonblank();
    // The two offsets are optional. The position after them is the repeat letter, so an 'X' or 'N'
    // here means they were left out; anything else is read as a number.
    if (c != 'X' && c != 'N') {
        m->offset_u = shadetree_real();
        m->offset_v = shadetree_real();
    }
    // Only 'X' is followed by a gap; any other letter means no repeat and no number. The v
    // direction below works the same way with 'Y'.
    if (shadetree_letter() == 'X') {
        m->map_flags |= map_flag_repeat_u;
        m->gap_u = m->gap_u_saved = shadetree_real();
    }
    if (shadetree_letter() == 'Y') {
        m->map_flags |= map_flag_repeat_v;
        m->gap_v = m->gap_v_saved = shadetree_real();
    }
    shadetree_map_cutout(m);
    // The two orientation letters have opposite senses: 'N' sets the u flag, while 'Y' sets the v
    // flag.
    if (shadetree_letter() == 'N')
        m->map_flags |= map_flag_u_as_stored;
    if (shadetree_letter() == 'Y')
        m->map_flags |= map_flag_v_mirrored;
    m->projection = shadetree_projection(shadetree_letter());
    if (shadetree_letter() == 'P')
        m->map_flags |= map_flag_parallel_only;
    c = scan_next_nonblank();
    if (c == 'I')
        m->map_flags |= map_flag_relief_only;
    else
        scan_ungetc(c);
    shadetree_map_colour(m);
    shadetree_colour(m->surface.specular);
    shadetree_colour(m->surface.reflection);
    shadetree_colour(m->surface.transmission);
    m->surface.spec_exponent = shadetree_real();
}

PropMapping *shadetree_read_map() {
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    return shadetree_guarded(map, [](PropMapping *m) {
        char name[path_max_bytes], folder[path_max_bytes];
        int volume = -1;
        shadetree_map_fields(m, name, folder, &volume);
        // While shadetree_read runs, every map gets the own flag, with or without a "K" in its
        // text.
        if (shadetree_reader.own_map_mode)
            m->map_flags |= map_flag_own;
        m->size_u_saved = m->size_u;
        m->size_v_saved = m->size_v;
        m->inv_size_u = 1.0 / m->size_u;
        m->inv_size_v = 1.0 / m->size_v;
        m->map_flags |= map_flag_unregistered;
        // No texture yet: the reference queued below carries the map's address, and shadetree_read
        // resolves the queue when the tree is complete. If the tree fails after this point, the
        // queue must be emptied, because it would point at a freed map.
        m->texture = -1;
        texture_ref_add(name, folder, volume, m);
        surface_normalise_scene(&m->surface);
        // Needs the geometry read above, so it stays after the fields and sizes are set.
        mapping_update_axes(m);
        m->child = shadetree_read_node();
    });
}

// Keeps the reader's depth for the length of one node.
struct ShadeTreeDepth {
    ShadeTreeDepth() {
        if (++shadetree_reader.depth > PROPTREE_MAX_DEPTH) {
            // A constructor that throws gets no destructor call, so the count is taken back by
            // hand.
            --shadetree_reader.depth;
            shadetree_fail("a tree deeper than the reader builds");
        }
    }
    ~ShadeTreeDepth() { --shadetree_reader.depth; }
    ShadeTreeDepth(const ShadeTreeDepth &) = delete;
    ShadeTreeDepth &operator=(const ShadeTreeDepth &) = delete;
};

PropNode *shadetree_read_node() {
    ShadeTreeDepth depth;
    int letter = scan_next_nonblank();
    switch (letter) {
    case -1:
        shadetree_fail("the tree ends where a node is expected");
    case 'c':
        return shadetree_read_solid();
    case 'e':
        return shadetree_read_leaf();
    case 'm':
        return shadetree_read_map();
    case 't':
        return shadetree_read_turbulence();
    default:
        // A leaf may be written without its 'e': the character is then already part of the first
        // colour and is handed back to the leaf reader.
        scan_ungetc(letter);
        return shadetree_read_leaf();
    }
}

// Restores the own-map mode when a read ends, whichever way it ends.
struct ShadeTreeOwnMaps {
    int saved;
    ShadeTreeOwnMaps() : saved(shadetree_reader.own_map_mode) { shadetree_reader.own_map_mode = 1; }
    ~ShadeTreeOwnMaps() { shadetree_reader.own_map_mode = saved; }
    ShadeTreeOwnMaps(const ShadeTreeOwnMaps &) = delete;
    ShadeTreeOwnMaps &operator=(const ShadeTreeOwnMaps &) = delete;
};

// Allows the end of the source for the length of one read.
struct ShadeTreeEndAllowed {
    // The destructor sets 0 and not an earlier value, so two of these must not be alive at once.
    ShadeTreeEndAllowed() { scan_set_end_allowed(1); }
    ~ShadeTreeEndAllowed() { scan_set_end_allowed(0); }
    ShadeTreeEndAllowed(const ShadeTreeEndAllowed &) = delete;
    ShadeTreeEndAllowed &operator=(const ShadeTreeEndAllowed &) = delete;
};

// Returns null for malformed text, with no nodes left behind and the reference queue empty. Any
// other exception, such as a shortage of memory, goes on to the caller after the same clean-up. A
// negative material reads the tree without applying the summary to a material.
PropNode *shadetree_read(int material) {
    ShadeTreeOwnMaps own_maps;
    ShadeTreeEndAllowed end_allowed;
    shadetree_reader.depth = 0;
    texture_ref_reset();
    // Cleared first, so the summary applied below speaks for this tree alone.
    surface_summary_reset();
    PropNode *root = nullptr;
    try {
        root = shadetree_read_node();
    } catch (const ShadeTreeError &) {
        texture_ref_reset(); // its entries name the freed maps
        return nullptr;
    } catch (const ScanError &) {
        texture_ref_reset();
        return nullptr;
    } catch (...) {
        texture_ref_reset();
        throw;
    }
    if (material >= 0)
        material_apply_scene_summary(material);
    // Runs only when the whole tree stands, so every map address in the queue is valid.
    texture_refs_resolve();
    return root;
}

// ---- Picture names only -----------------------------------------------------------------------

int shadetree_scan_map_names() {
    ShadeTreeEndAllowed end_allowed;
    matfile_block_maps_free();
    try {
        for (;;) {
            int c = scan_next_nonblank();
            if (c == -1)
                return 1;
            // Taken after the first character, because skipping blanks may itself have crossed
            // several lines.
            int line = scan_line_number();
            if (c == 'm') {
                char name[path_max_bytes];
                shadetree_path_token(name);
                matfile_block_map_add(name);
            }
            if (scan_line_number() == line) // a name that ended its line has skipped it already
                scan_skip_line();
        }
    } catch (const ShadeTreeError &) {
        matfile_block_maps_free();
        return 0;
    } catch (const ScanError &) {
        matfile_block_maps_free();
        return 0;
    }
}

// ---- Writing ----------------------------------------------------------------------------------

static void shadetree_write_indent(FILE *file, int depth) {
    for (int i = 0; i < depth; ++i)
        std::fputs(shadetree_indent, file);
}

static bool shadetree_profile_exists(const PropProfile &p) { return p.values && p.count > 0; }

// 25 entries: a shorter table repeats its last entry, a longer one is cut.
static void shadetree_write_profile(FILE *file, const PropProfile &p) {
    // p must have at least one entry, which shadetree_profile_exists checks beforehand. With a
    // count of 3 the output is entries 0, 1, 2 and then entry 2 another 22 times.
    for (int i = 0; i < shadetree_profile_entries; ++i)
        matfile_print_real(file, p.values[i < p.count ? i : p.count - 1]);
}

void shadetree_write_leaf(FILE *file, int depth, const PropLeaf *node) {
    const Surface &s = node->surface;
    shadetree_write_indent(file, depth);
    std::fputs("e     ", file);
    matfile_print_ints(file, s.diffuse);
    matfile_print_ints(file, s.specular);
    matfile_print_ints(file, s.reflection);
    matfile_print_ints(file, s.transmission);
    matfile_print_real(file, s.spec_exponent);
    matfile_print_real(file, s.refraction_index);
    matfile_print_ints(file, s.angle_colour);
    matfile_print_real(file, s.angle_exponent);
    // Fixed values for the two last positions, w and x, which the reader takes and drops. 1.0 lies
    // within the range it checks for w.
    std::fprintf(file, "%5.1f  ", 1.0);
    std::fprintf(file, "%d  ", 0);
    std::fputs("\n", file);
}

void shadetree_write_solid(FILE *file, int depth, const PropSolid *node) {
    shadetree_write_indent(file, depth);
    std::fputs("c     ", file);
    matfile_print_vec3(file, node->origin);
    matfile_print_vec3(file, node->axis_u);
    matfile_print_vec3(file, node->axis_v);
    matfile_print_vec3(file, node->axis_w);
    matfile_print_vec3(file, node->cell);
    matfile_print_vec3(file, node->threshold);
    // The reader expects all three tables once it has seen a first number, so they are written
    // together or not at all.
    bool tables = shadetree_profile_exists(node->profile_u) && shadetree_profile_exists(node->profile_v) &&
                  shadetree_profile_exists(node->profile_w);
    // Tables need a word in front of them to be recognised, so "Boolean" appears only when there
    // are some. "Smoothed" is written either way, because it also carries the smooth flag.
    if (node->smooth)
        std::fputs(" Smoothed ", file);
    else if (tables)
        std::fputs(" Boolean ", file);
    if (tables) {
        shadetree_write_profile(file, node->profile_u);
        shadetree_write_profile(file, node->profile_v);
        shadetree_write_profile(file, node->profile_w);
    }
    if (node->pattern_flags & 1)
        std::fputs(" S", file);
    if (node->shape == 1)
        std::fputs(" b", file);
    else if (node->shape == 2)
        std::fputs(" y", file);
    // The line end matters: with no word, letter or table on the line, it tells the reader that
    // the options are over.
    std::fputs("\n", file);
    shadetree_write(file, depth + 1, node->child);
    shadetree_write(file, depth + 1, node->child2);
}

void shadetree_write_turbulence(FILE *file, int depth, const PropTurbulence *node) {
    shadetree_write_indent(file, depth);
    std::fputs("t     ", file);
    matfile_print_vec3(file, node->origin);
    matfile_print_vec3(file, node->freq);
    matfile_print_vec3(file, node->amplitude);
    matfile_print_real(file, node->strength);
    // Without a table the line simply ends, which is how the reader knows that there is none.
    if (node->table && node->table_count > 0) {
        matfile_print_real(file, node->table_count);
        for (int i = 0; i < node->table_count; ++i)
            matfile_print_real(file, node->table[i]);
    }
    std::fputs("\n", file);
    shadetree_write(file, depth + 1, node->child);
}

static const char *shadetree_projection_letter(std::int32_t projection) {
    switch (projection) {
    case 1:
        return "C  ";
    case 2:
        return "D  ";
    case 4:
        return "S  ";
    case 0x10:
        return "M  ";
    case 0x20:
        return "Q  ";
    default:
        return "P  ";
    }
}

static const char *shadetree_yes_no(bool yes) { return yes ? "Y " : "N  "; }

void shadetree_write_map(FILE *file, int depth, const PropMapping *node) {
    // A map without a texture record has no name to write. It is left out and its child takes its
    // place at the same depth, so the remaining text is still a valid tree.
    const Texture *t = node->texture >= 0 ? texture_record(node->texture) : nullptr;
    if (!t) {
        shadetree_write(file, depth, node->child);
        return;
    }
    MapFlags f = node->map_flags;
    shadetree_write_indent(file, depth);
    std::fputs("m     ", file);
    std::fprintf(file, "\"%s\" ", name_subst_lookup(t->name));
    // Folder and volume are written in every case, although the reader can do without them.
    std::fprintf(file, "\"%s\" ", t->folder_path);
    std::fprintf(file, "%ld   ", (long)t->folder_volume);
    if (f & map_flag_own)
        std::fputs("K ", file);
    matfile_print_vec3(file, node->origin);
    matfile_print_vec3(file, node->normal);
    matfile_print_vec3(file, node->base_u);
    matfile_print_vec3(file, node->base_v);
    // The cast gives the list a single element type, since the angle is a float and the others are
    // doubles. The two offsets are always written, so the reader finds a number here and not the
    // repeat letter.
    for (double x : {(double)node->angle, node->size_u, node->size_v, node->bump, node->offset_u, node->offset_v})
        matfile_print_real(file, x);
    if (f & map_flag_repeat_u) {
        std::fputs("X ", file);
        matfile_print_real(file, node->gap_u);
    } else {
        std::fputs("N  ", file);
    }
    if (f & map_flag_repeat_v) {
        std::fputs("Y ", file);
        matfile_print_real(file, node->gap_v);
    } else {
        std::fputs("N  ", file);
    }
    std::fputs("C ", file);
    matfile_print_ints(file, node->key_colour);
    std::fputs(shadetree_yes_no(f & map_flag_key_colour), file);
    matfile_print_ints(file, node->key_colour2);
    std::fputs(shadetree_yes_no(f & map_flag_key_colour2), file);
    std::fputs(shadetree_yes_no(f & map_flag_key_range), file);
    // Opposite letters for the two flags, matching the reader: a set u flag is 'N', a set v flag
    // is 'Y'.
    std::fputs(f & map_flag_u_as_stored ? "N  " : "Y  ", file);
    std::fputs(f & map_flag_v_mirrored ? "Y  " : "N  ", file);
    std::fputs(shadetree_projection_letter(node->projection), file);
    std::fputs(f & map_flag_parallel_only ? "P  " : "N  ", file);
    if (f & map_flag_relief_only)
        std::fputs("I  ", file);
    // An own map writes its diffuse colour without "V", and reading it back makes that both map
    // colour and diffuse colour. Any other map writes the unblended colour with its weight, so the
    // reader computes the blend afresh.
    if (f & map_flag_own) {
        matfile_print_ints(file, node->surface.diffuse);
    } else {
        matfile_print_ints(file, node->map_colour);
        std::fprintf(file, "V %f   ", node->grey_blend);
    }
    matfile_print_ints(file, node->surface.specular);
    matfile_print_ints(file, node->surface.reflection);
    matfile_print_ints(file, node->surface.transmission);
    matfile_print_real(file, node->surface.spec_exponent);
    std::fputs("\n", file);
    shadetree_write(file, depth + 1, node->child);
}

// A null file or root writes nothing. The casts rely on kind matching the node's real type.
void shadetree_write(FILE *file, int depth, const PropNode *root) {
    if (!file || !root)
        return;
    switch (root->kind) {
    case 'c':
        shadetree_write_solid(file, depth, static_cast<const PropSolid *>(root));
        break;
    case 'e':
        shadetree_write_leaf(file, depth, static_cast<const PropLeaf *>(root));
        break;
    case 'm':
        shadetree_write_map(file, depth, static_cast<const PropMapping *>(root));
        break;
    case 't':
        shadetree_write_turbulence(file, depth, static_cast<const PropTurbulence *>(root));
        break;
    default:
        break; // another letter has no text
    }
}

// ---- Surfaces ---------------------------------------------------------------------------------

static bool channel_in_use(const std::int32_t rgb[3]) { return rgb[0] > 1 || rgb[1] > 1 || rgb[2] > 1; }

// Brings a surface's derived fields in line with its colours and index, and returns 1 when the
// channel set differs from the stored one. Callers must run it again after changing a colour or
// the index. summary may be null; a null surface gives 0.
int surface_normalise(SurfaceSummary *summary, Surface *s) {
    if (!s)
        return 0;
    // Only an index strictly between 0 and 2 is kept; 0, 2, 2.5 and NaN all become 1. This also
    // keeps the division below away from zero.
    if (!(s->refraction_index > 0 && s->refraction_index < 2))
        s->refraction_index = 1.0;
    s->inv_refraction_index = 1.0 / s->refraction_index;
    SurfaceChannels channels = 0;
    SurfaceSummary found = {0, 0, 0};
    if (channel_in_use(s->diffuse))
        channels |= surface_channel_diffuse;
    if (channel_in_use(s->transmission)) {
        channels |= surface_channel_transmission;
        found.transmits = 1;
    }
    if (channel_in_use(s->specular))
        channels |= surface_channel_specular;
    if (channel_in_use(s->reflection)) {
        channels |= surface_channel_reflection;
        found.reflects = 1;
    }
    // Refraction needs transmission as well: an index of 1.5 on a surface that transmits nothing
    // sets no bit.
    if (s->refraction_index != 1.0 && (channels & surface_channel_transmission)) {
        channels |= surface_channel_refraction;
        found.refracts = 1;
    }
    if (channel_in_use(s->angle_colour))
        channels |= surface_channel_angle_colour;
    if (summary) {
        // Or-ed in, never cleared, so the summary collects over many surfaces until it is reset.
        summary->transmits |= found.transmits;
        summary->reflects |= found.reflects;
        summary->refracts |= found.refracts;
    }
    int changed = channels != s->channels;
    s->channels = channels;
    return changed;
}

// Adds to the one summary shared by the scene, the same one shadetree_read resets before a tree
// and applies to the material after it.
int surface_normalise_scene(Surface *surface) { return surface_normalise(&surface_summary_scene, surface); }
