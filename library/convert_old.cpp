// Old libraries (see convert_old.h). The list and the old texts are read through the text
// scanner; the list's names land in the shader library's table and string pool. Every file name
// taken from an old list, shader or picker is used only when it is one plain file name: nothing
// else is copied, moved or deleted. New shaders, pickers and item lists are written through the
// atomic write, so a failed item leaves no part-written or temporary file behind.
#include "library/convert_old.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/progress.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "core/units.h"
#include "library/browser.h"
#include "library/name_files.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "materials/matfile.h"
#include "materials/proptree.h"

// Turns a library kept as one list file in the user's folder into one folder per family, or only
// takes item names from such a list. convert_run reads the list into the shader library's table,
// begin opens the report and the delete list, convert_family makes each folder and hands its items
// to convert_item, and finish clears away the old files. The translators read through the one
// shared scanner, write through translate and pass picture names to old_file_copy. They share the
// convert record, whose prefix, destination and copies convert_set_destination must set first.
// Result 0 is success; other codes go to convert_report_failure.
int (*convert_alt_probe)() = key_alt_down;

namespace {

// ---- texts ----
constexpr int text_label_items = 19;     // block 0: the progress bar's label
constexpr int text_untitled_family = 90; // block 0: a family without a usable name
constexpr int text_report_file = 420;    // block 0: the report's file name
constexpr int text_failed_folder = 421;  // block 0: the failed items' folder
// A code of 5 reads text 425. The base equals the number of the report's file name without a
// clash, because convert_family reports only non-zero codes.
constexpr int text_report_base = 420;    // block 0: report line of code c is text 420 + c
constexpr int text_shared_folder = 433;  // block 0: the shared textures' folder below the root
constexpr int text_convert_question = 434;
constexpr int text_progress_title = 435;
constexpr int text_import_title = 437;
constexpr int text_import_prompt = 261;
constexpr int text_where_is_file = 217;
constexpr int error_file_missing = 14;
constexpr int error_no_room = 150;
constexpr int error_failed_folder_exists = 151;
constexpr int error_one_failure = 152;
constexpr int error_failures = 153;

// Language indexes start at 0, so -1 cannot be mistaken for one. An ignored column stays in the
// list because its tokens must still be read past.
constexpr int column_ignored = -1;
// Together with the first value a table holds 75 reals.
constexpr int solid_table_more = 74; // the reals that follow a solid's first table value
constexpr int picker_name_width = 33;
constexpr const char *no_map_name = "rien.tga"; // an old map without a picture
constexpr int preview_left = 110, preview_top = 100, bar_raise = 20;

namespace fs = std::filesystem;

// A file an old shader or picker names, and its copy: the names in full (the substitution table
// keeps 31 bytes of each, which a long prefix would cut), and the name in the root, "" when it
// came from elsewhere (the shared folder, a folder the user pointed to).
struct CopyPair {
    // A pair whose two names are equal stands for a shared file that was not copied. Only pairs
    // with in_root set reach the delete list.
    std::string old_name, new_name, in_root;
};

// One record serves the whole run, so only one conversion can be under way. The prefix, dest and
// copies belong to the current item and are replaced for each one; the rest lasts for the run.
struct {
    std::string root;             // the library root, where the old files lie
    std::string prefix;           // the base name of the old shader being converted
    std::string dest;             // the family folder its copies go to
    std::string failed;           // the failed items' folder
    std::string missing;          // the last missing file, for the report
    std::vector<CopyPair> copies; // the current item's
    FILE *report;                 // the report file
    FILE *delete_list;            // "-shaders.tmp"
    // Counted by convert_report_failure and zeroed by convert_run; finish chooses its closing
    // message from it.
    int failures;
    // While set, missing_file gives up on a file without an error box or chooser. convert_run
    // clears it, so the choice does not carry over to the next run.
    int skip_missing;
    // Set while the families are converted. It refuses a second convert_run, which a message
    // handled by pump_message could otherwise start, and stops convert_set_destination from
    // changing the root.
    int running;
    std::uint32_t preview[prw_pixels]; // the old preview the progress window shows
} convert = {};

// The end of an old text where a value is still needed: the item fails with code 5.
struct OldTextEnd : std::runtime_error {
    OldTextEnd() : std::runtime_error("the old text ends early") {}
};

// ---- names ----

// One plain file name of a folder: no folder part, nothing a name file could not hold.
bool plain_name(const std::string &name) {
    // Both separators are refused whatever the platform, so "..\wood.tga" fails as surely as
    // "../wood.tga".
    return !name.empty() && name != "." && name != ".." && library_name_is_plain(name.c_str()) &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::string upper(std::string text) {
    // The cast matters for accented letters: a negative char passed to toupper is undefined
    // behaviour.
    for (char &c : text)
        c = (char)std::toupper((unsigned char)c);
    return text;
}

// Cuts at the last dot only: "wood.old.shd" gives "wood.old", and a name without a dot comes back
// whole.
std::string base_of(const std::string &file) {
    std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// The file of the root as it lies there (any letter case), "" when missing or not plain.
std::string in_root(const std::string &name) {
    return plain_name(name) ? shaderlib_name_in(convert.root, name) : "";
}

void delete_in(const std::string &folder, const std::string &name) {
    // An empty folder must be refused, since the path would become "/name" and point at the top of
    // the file system. An empty name fails plain_name, so callers may pass the name of a file that
    // was not there.
    if (plain_name(name) && !folder.empty())
        file_delete((folder + "/" + name).c_str());
}

// ---- the old list ----

// The header: the language index of each name column, column_ignored for those past the 20th
// or outside 0..19. given tells whether the list had header integers.
std::vector<int> read_header(bool *given = nullptr) {
    std::vector<int> columns;
    // The header carries no count: it ends at the first non-blank character that is not a digit.
    while (std::isdigit(scan_peek_nonblank())) {
        int language = scan_read_int();
        // With 20 languages, a header of "0 25 3" gives the columns 0, -1 and 3: the bad index
        // keeps its place so that the third token of a row still belongs to language 3.
        bool usable = columns.size() < (std::size_t)library_language_count && language >= 0 &&
                      language < library_language_count;
        columns.push_back(usable ? language : column_ignored);
    }
    if (given)
        *given = !columns.empty();
    // A list without a header has a single name column, taken as language 0. The flag is set
    // before this default is added, so shaderlib_import_list can tell the two cases apart.
    if (columns.empty())
        columns.push_back(0);
    return columns;
}

// One token per column into names (a language's name stays empty where no column gives it).
void read_columns(const std::vector<int> &columns, const char *(&names)[library_language_count]) {
    // Every language starts at the pool's empty string, so callers can test names[l][0] without a
    // null check.
    const char *empty = shaderlib_pool_add("");
    for (const char *&n : names)
        n = empty;
    char token[library_name_bytes];
    for (int language : columns) {
        // Cleared for each column, so a read that stores nothing cannot leave the previous
        // column's text behind.
        token[0] = 0;
        scan_read_token(token, sizeof token);
        // The token has been consumed by now even when it is dropped, which keeps the later
        // columns aligned. A name refused here leaves the language's earlier value in place.
        if (language != column_ignored && library_name_is_plain(token))
            names[language] = shaderlib_pool_add(token);
    }
}

void read_family(const std::vector<int> &columns) {
    ShaderFamily family = {};
    read_columns(columns, family.names);
    // Once convert_family_most families are held, f stays -1. The family's text is still read to
    // its end but not stored, so the scanner arrives at the next '>' as usual.
    bool kept = family_count() < convert_family_most;
    int f = kept ? shaderlib_family_add("") : -1;
    for (int l = 0; f >= 0 && l < library_language_count; ++l)
        family_name_set(family.names[l], f, l);
    while (scan_peek_nonblank() != -1 && scan_peek_nonblank() != '>') {
        ShaderLibraryEntry entry = {};
        char file[library_name_bytes] = "";
        scan_read_token(file, sizeof file);
        read_columns(columns, entry.names);
        str_copy_bounded(entry.file, file, sizeof entry.file);
        // An entry without a file name is dropped only after its columns were read, so the next
        // entry starts at the right token.
        if (f >= 0 && file[0])
            shaderlib_entry_append(f, &entry);
    }
}

// ---- reading the old texts ----

void need_more() {
    // translate tells the scanner that the end of the text is allowed, so a missing value is
    // caught here, before the read, and not by the scanner.
    if (scan_end_reached())
        throw OldTextEnd();
}

// The next non-blank character, consumed (-1 at the end).
int next_letter() { return scan_next_nonblank(); }

int required_letter() {
    int c = next_letter();
    if (c == -1)
        throw OldTextEnd();
    return c;
}

// Whether the line goes on: the next character after spaces and tabs is no line end (nor, with
// hash_ends, a comment).
bool line_goes_on(bool hash_ends) {
    // Only spaces and tabs are passed over, so a value on the next line is not taken for an
    // optional value of this one.
    int c = scan_peek_after_spaces();
    return c != -1 && c != '\n' && c != '\r' && !(hash_ends && c == '#');
}

double read_real() {
    need_more();
    return scan_read_double();
}

int read_int() {
    need_more();
    return scan_read_int();
}

void read_token(char *buffer, std::size_t size) {
    need_more();
    buffer[0] = 0;
    scan_read_token(buffer, size);
}

// ---- the number writers of the output notation ----

void put_r(FILE *out) { matfile_print_real(out, read_real()); }
// A zero or negative n writes nothing. A count from the file that is larger than the text stops at
// the end of the text, because each read goes through need_more.
void put_rn(FILE *out, int n) {
    for (int i = 0; i < n; ++i)
        put_r(out);
}
void put_v(FILE *out) {
    double v[3];
    need_more();
    scan_read_vec3(&v[0], &v[1], &v[2]);
    matfile_print_vec3(out, v);
}
void put_c(FILE *out) {
    int rgb[3];
    need_more();
    scan_read_rgb(&rgb[0], &rgb[1], &rgb[2]);
    const std::int32_t values[3] = {rgb[0], rgb[1], rgb[2]};
    matfile_print_ints(out, values);
}
void put_n(FILE *out) { std::fprintf(out, "%d ", read_int()); }
void put_nn(FILE *out, int n) {
    for (int i = 0; i < n; ++i)
        put_n(out);
}
void put_f(FILE *out) { std::fprintf(out, " %s", units_format_number(-1, read_real())); }

// A Y or N letter written "%c "; another character is consumed and nothing written.
void put_letter_of(FILE *out, char a, char b) {
    // The letter must exist, or the item fails. Consuming an unexpected one keeps the following
    // fields in step, at the price of a gap in the output.
    int c = required_letter();
    if (c == a || c == b)
        std::fprintf(out, "%c ", c);
}

// ---- the tree ----

int put_node(FILE *out, int depth);

void node_head(FILE *out, int depth, char letter) {
    // Five blanks per level, so a node at depth 2 starts in column 10. The layout shows the tree,
    // and children are always written one level deeper than their parent.
    for (int i = 0; i < 5 * depth; ++i)
        std::fputc(' ', out);
    std::fprintf(out, "%c     ", letter);
}

int node_leaf(FILE *out, int depth) {
    node_head(out, depth, 'e');
    for (int i = 0; i < 4; ++i)
        put_c(out);
    put_rn(out, 2);
    // The rest of the line is optional and nested: a colour with a real, then one more real, then
    // another. Each part is looked for only when the one before it was there.
    if (line_goes_on(true)) {
        put_c(out);
        put_r(out);
        if (line_goes_on(true)) {
            // The old value is read only to move the scanner on; 1 is written instead, and the
            // value after it becomes 0 in the same way. A tail of "0.5 3" thus comes out as 1 and
            // 0.
            read_real();
            matfile_print_real(out, 1.0);
            if (line_goes_on(true)) {
                read_real();
                std::fputs("0 ", out);
            }
        }
    }
    std::fputs("\n", out);
    return 0;
}

// A word of the solid's line: its characters up to a blank.
std::string read_word() {
    std::string word;
    int c = scan_getc();
    // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
    // return.
    for (; c != -1 && c != ' ' && !(c >= '\t' && c <= '\r'); c = scan_getc())
        word += (char)c;
    // The blank goes back because it may be the line end, which the caller's next look at the line
    // has to see.
    scan_ungetc(c);
    return word;
}

int node_solid(FILE *out, int depth) {
    node_head(out, depth, 'c');
    for (int i = 0; i < 6; ++i)
        put_v(out);
    std::string word;
    int c = scan_peek_after_spaces();
    // Both the keywords and the single letter "S" begin here. A word that is none of "Smoothed",
    // "Boolean" and "S" is consumed and leaves no trace in the output.
    if (c == 'S' || c == 'B') {
        word = read_word();
        if (word == "Smoothed" || word == "Boolean") {
            std::fprintf(out, " %s ", word.c_str());
            c = scan_peek_after_spaces();
            // The table is optional even after a keyword. Its first character tells: a digit, a
            // point or a minus sign starts a number, anything else is left for the letters below.
            if (c == '.' || c == '-' || std::isdigit(c)) {
                double first = read_real();
                matfile_print_real(out, first);
                // A first value of -1 stands alone. Any other value is followed by 74 more reals,
                // which must all be present or the item fails.
                if (first != -1)
                    put_rn(out, solid_table_more);
            }
        }
    }
    c = scan_peek_after_spaces();
    // When the word itself was "S" it has already been consumed, so it is only written. Otherwise
    // the letter was merely peeked at and has to be taken; a small 's' is written as a capital.
    if (word == "S") {
        std::fputs(" S", out);
    } else if (c == 'S' || c == 's') {
        scan_getc();
        std::fputs(" S", out);
    }
    c = scan_peek_after_spaces();
    if (c == 'a' || c == 'b' || c == 'y') {
        scan_getc();
        std::fprintf(out, " %c", c);
    }
    std::fputs("\n", out);
    // A solid has exactly two children, read one after the other from the same text. If the first
    // fails, the second is not tried and the first one's code is returned.
    int code = put_node(out, depth + 1);
    return code ? code : put_node(out, depth + 1);
}

int node_turbulence(FILE *out, int depth) {
    node_head(out, depth, 't');
    for (int i = 0; i < 3; ++i)
        put_v(out);
    put_r(out);
    if (line_goes_on(true)) {
        // The count is stored as a real and truncated, so 3.7 gives 3. The truncated count is also
        // what is written, so it agrees with the number of reals that follow.
        int n = (int)read_real();
        matfile_print_real(out, n);
        put_rn(out, n);
    }
    std::fputs("\n", out);
    return put_node(out, depth + 1);
}

// The texture part of a map line: its picture copied unless it is "rien.tga".
int map_texture(FILE *out) {
    char name[256], folder[256] = "";
    long volume = -1;
    read_token(name, sizeof name);
    // The folder and volume come only as a pair, and the quote announces them. Without them the
    // output gets "" and -1.
    if (scan_peek_nonblank() == '"') {
        read_token(folder, sizeof folder);
        volume = read_int();
    }
    if (std::strcmp(name, no_map_name) != 0) {
        OldFilePlace place = {volume, ""};
        str_copy_bounded(place.folder, folder, sizeof place.folder);
        // The copy's name replaces name in place, so the line written below refers to the new
        // file. The folder is offered as a second place to look only when the line gave one.
        int code = old_file_copy(copy_kind::map, name, sizeof name, folder[0] ? &place : nullptr);
        if (code)
            return code;
        // When the file was copied, old_file_copy has set the place to the family's folder and
        // volume 0. When the place was not passed, it still holds the values it was built from, so
        // this changes nothing.
        str_copy_bounded(folder, place.folder, sizeof folder);
        volume = place.volume;
    }
    std::fprintf(out, "\"%s\" \"%s\" %ld   ", name, folder, volume);
    return 0;
}

// The letters of a map line after its numbers.
void map_letters(FILE *out) {
    // The letters come in a fixed order and each step consumes one. For X and Y a number follows
    // the letter, for N nothing does; any other letter is dropped without output.
    int c = required_letter();
    if (c == 'X') {
        std::fputs("X ", out);
        put_r(out);
    } else if (c == 'N') {
        std::fputs("N  ", out);
    }
    c = required_letter();
    if (c == 'Y') {
        std::fputs("Y ", out);
        put_r(out);
    } else if (c == 'N') {
        std::fputs("N  ", out);
    }
    c = required_letter();
    if (c == 'T') {
        std::fputs("T ", out);
        put_c(out);
        // The second colour after T is optional. One character is read ahead and pushed back, and
        // only a digit means that a colour follows.
        int d = required_letter();
        scan_ungetc(d);
        if (std::isdigit(d))
            put_c(out);
    } else if (c == 'C') {
        std::fputs("C ", out);
        put_c(out);
        put_letter_of(out, 'Y', 'N');
        put_c(out);
        put_letter_of(out, 'Y', 'N');
        put_letter_of(out, 'Y', 'N');
    } else if (c == 'N') {
        std::fputs("N ", out);
    }
    put_letter_of(out, 'Y', 'N');
    put_letter_of(out, 'Y', 'N');
    c = required_letter();
    // Here an unknown letter is not dropped: everything but C, D, S and M is written as P.
    std::fputs(c == 'C' ? "C  " : c == 'D' ? "D  " : c == 'S' ? "S  " : c == 'M' ? "M  " : "P  ", out);
    put_letter_of(out, 'P', 'N');
    c = required_letter();
    if (c == 'I')
        std::fputs("I  ", out);
    else
        scan_ungetc(c);
    put_c(out);
    // The V with its number is optional too; otherwise the character belongs to the colours that
    // node_map reads next.
    c = required_letter();
    if (c == 'V')
        std::fprintf(out, "V %f   ", read_real());
    else
        scan_ungetc(c);
}

int node_map(FILE *out, int depth) {
    node_head(out, depth, 'm');
    int code = map_texture(out);
    if (code)
        return code;
    if (scan_peek_nonblank() == 'K') {
        scan_next_nonblank();
        std::fputs("K ", out);
    }
    for (int i = 0; i < 4; ++i)
        put_v(out);
    put_rn(out, 4);
    // Two extra reals may stand before the letters. They are recognised by what follows the first
    // four: an X or N means that the letters begin at once.
    int c = scan_peek_after_spaces();
    if (!(c == 'X' || c == 'N'))
        put_rn(out, 2);
    map_letters(out);
    for (int i = 0; i < 3; ++i)
        put_c(out);
    put_r(out);
    std::fputs("\n", out);
    return put_node(out, depth + 1);
}

struct NodeKind {
    int letter;
    int (*translate)(FILE *out, int depth);
};
// A letter missing from this table does not make an error in put_node: the text is then read as a
// leaf.
constexpr NodeKind node_kinds[] = {
    {'c', node_solid},
    {'e', node_leaf},
    {'m', node_map},
    {'t', node_turbulence},
};

int put_node(FILE *out, int depth) {
    // The depth grows by one with each recursive call, so this also bounds the recursion on a
    // damaged text. translate turns the exception into a failure code.
    if (depth >= PROPTREE_MAX_DEPTH)
        throw OldTextEnd(); // deeper than the reader takes: the text cannot be used
    int letter = required_letter();
    for (const NodeKind &kind : node_kinds)
        if (kind.letter == letter)
            return kind.translate(out, depth);
    // A leaf may stand without its 'e'. The character just read is then the start of its first
    // colour and has to be put back before node_leaf reads it.
    scan_ungetc(letter);
    return node_leaf(out, depth);
}

// ---- the parameter part ----

void item_colour(FILE *out) {
    std::fputs("   ", out);
    put_nn(out, 3);
    std::fputs("\n", out);
}
void item_two_reals(FILE *out) {
    std::fputs("   ", out);
    put_f(out);
    put_f(out);
    std::fputs("\n", out);
}
void item_one_real(FILE *out) {
    std::fputs("   ", out);
    put_f(out);
    std::fputs("\n", out);
}
int item_texture(FILE *out) {
    char name[256];
    read_token(name, sizeof name);
    int code = old_file_copy(copy_kind::map, name, sizeof name, nullptr);
    if (!code)
        std::fprintf(out, "   \"%s\"\n", name);
    return code;
}
void item_table(FILE *out) {
    item_two_reals(out);
    std::fputs("   ", out);
    put_n(out);
    // The count is written before the values, exactly as read. A zero or negative count leaves an
    // empty value line.
    int k = read_int();
    std::fprintf(out, "%d\n", k);
    std::fputs("  ", out);
    for (int i = 0; i < k; ++i)
        put_f(out);
    std::fputs("\n", out);
}

// Each row sets exactly one of the two functions, and parameter_item relies on this when it calls
// files because numbers is null.
struct ItemType {
    int type;
    void (*numbers)(FILE *out); // the type's own values
    int (*files)(FILE *out);    // or the type's file
};
constexpr ItemType item_types[] = {
    {1, item_colour, nullptr},  {4, item_two_reals, nullptr}, {5, item_one_real, nullptr},
    {7, nullptr, item_texture}, {9, item_one_real, nullptr},  {10, item_table, nullptr},
};

// A picture of an interface item: a quoted name, -1, or the index of a numbered picture.
int item_picture(FILE *out, int kind, const char *lead, const char *tail) {
    char name[256];
    if (scan_peek_nonblank() == '"') {
        read_token(name, sizeof name);
    } else {
        int index = read_int();
        // The -1 is written without quotes, unlike a name, and no file is looked for.
        if (index == -1) {
            std::fprintf(out, "%s-1%s", lead, tail);
            return 0;
        }
        // With the prefix "wood" and index 3 this tries "wood3.tga" and, when the root lacks it,
        // "wood3.jpg". If neither is there, the .jpg name goes to old_file_copy and is the one
        // reported.
        std::snprintf(name, sizeof name, "%s%d.tga", convert.prefix.c_str(), index);
        if (in_root(name).empty())
            std::snprintf(name, sizeof name, "%s%d.jpg", convert.prefix.c_str(), index);
    }
    int code = old_file_copy(kind, name, sizeof name, nullptr);
    if (!code)
        std::fprintf(out, "%s\"%s\"%s", lead, name, tail);
    return code;
}

// The caller has already consumed the '>', so it is written anew here. The type is kept because it
// chooses the last values of the item, and the style because only style 1 carries a name.
int parameter_item(FILE *out) {
    std::fputs("> ", out);
    put_n(out);
    int type = read_int();
    std::fprintf(out, "%d ", type);
    put_n(out);
    int style = read_int();
    std::fprintf(out, "%d ", style);
    if (style == 1) {
        char name[256];
        read_token(name, sizeof name);
        std::fprintf(out, " \"%s\"", name);
    }
    std::fputs("\n   ", out);
    put_nn(out, 4);
    std::fputs("\n   ", out);
    int count = read_int();
    std::fprintf(out, "%d ", count);
    put_nn(out, count);
    std::fputs("\n   ", out);
    put_nn(out, 2);
    std::fputs("\n", out);
    // The two pictures share one output line: the first call supplies the indent and the gap, the
    // second the line end. The second is skipped when the first fails.
    int code = item_picture(out, copy_kind::picture_on, "   ", " ");
    if (!code)
        code = item_picture(out, copy_kind::picture_off, "", "\n");
    if (code)
        return code;
    std::fputs("   ", out);
    put_f(out);
    std::fputs("\n", out);
    // A type missing from the table has no values of its own and is accepted as it stands. The
    // comma gives a 0 after the void function, so both branches yield a code.
    for (const ItemType &t : item_types)
        if (t.type == type)
            return t.numbers ? (t.numbers(out), 0) : t.files(out);
    return 0;
}

int parameter_part(FILE *out) {
    // The pair of names is optional; the quote tells, as the numbers that otherwise come first are
    // not quoted.
    if (scan_peek_nonblank() == '"') {
        char a[256], b[256];
        read_token(a, sizeof a);
        read_token(b, sizeof b);
        std::fprintf(out, "\"%s\" \"%s\"\n", a, b);
    }
    put_nn(out, 4);
    std::fputs("\n", out);
    put_nn(out, 4);
    std::fputs("\n", out);
    put_rn(out, 3);
    std::fputs("\n", out);
    put_n(out);
    std::fputs("\n", out);
    while (scan_peek_nonblank() == '>') {
        scan_next_nonblank();
        int code = parameter_item(out);
        if (code)
            return code;
    }
    // After the last item only the closing '!' may follow. It is consumed here, so the tree starts
    // right after it.
    return scan_next_nonblank() == '!' ? 0 : convert_code::parameters_unended;
}

int shader_text(FILE *out) {
    std::fprintf(out, "!# %s shader file\n", version_text());
    if (scan_next_nonblank() != '!')
        return convert_code::no_leading_bang;
    // Two marks in a row mean that there is no parameter part. Otherwise parameter_part reads up
    // to and including the second mark, so both ways lead to the tree at the same point.
    if (scan_peek_nonblank() == '!') {
        scan_next_nonblank();
    } else {
        int code = parameter_part(out);
        if (code)
            return code;
    }
    std::fputs("!#\n", out);
    return put_node(out, 0);
}

// ---- the picker ----

int picker_text(FILE *out) {
    static constexpr const char *size_heads[] = {"#Width (pixels)", "#Height (pixels)", "#Nb of columns",
                                                 "#Nb of line"};
    int sizes[4];
    for (int i = 0; i < 4; ++i) {
        sizes[i] = scan_read_int();
        std::fprintf(out, "%s\n%d\n", size_heads[i], sizes[i]);
    }
    char name[256];
    scan_read_token(name, sizeof name);
    // The background and the cells' files go through the same copy table as the shader's pictures,
    // so a file named in both is copied once for the item.
    int code = old_file_copy(copy_kind::background, name, sizeof name, nullptr);
    if (code)
        return code;
    std::fprintf(out, "#Background image\n\"%s\"\n", name);
    scan_read_token(name, sizeof name);
    std::fprintf(out, "#Frame name\n\"%s\"\n", name);
    std::fputs("#Grid color\n", out);
    int c = scan_next_nonblank();
    if (c == 'y' || c == 'Y') {
        int r = scan_read_int(), g = scan_read_int(), b = scan_read_int();
        std::fprintf(out, "Y %3d %3d %3d\n", r, g, b);
    } else {
        std::fputs("N\n", out);
    }
    c = scan_next_nonblank();
    std::fprintf(out, "#Picking\n%s\n", c == 'y' || c == 'Y' ? "Y" : "N");
    scan_read_token(name, sizeof name);
    std::fprintf(out, "#Style name\n\"%s\"\n\n", name);
    // Multiplied as long long because both counts come from the file: 100000 columns by 100000
    // lines would not fit an int.
    long long cells = (long long)sizes[2] * sizes[3];
    // The counts come from the file: the cells end where the file ends.
    for (long long i = 0; i < cells && scan_peek_nonblank() != -1; ++i) {
        int r = scan_read_int(), g = scan_read_int(), b = scan_read_int();
        std::fprintf(out, "%3d %3d %3d  ", r, g, b);
        scan_read_token(name, sizeof name);
        // Pads the name to a column 33 wide: a name of 3 letters gets 30 blanks. A longer name
        // must give 0, since printf would take a negative width as a left-aligned positive one.
        int pad = picker_name_width - (int)std::strlen(name);
        std::fprintf(out, "\"%s\"%*s", name, pad > 0 ? pad : 0, "");
        scan_read_token(name, sizeof name);
        code = old_file_copy(copy_kind::map, name, sizeof name, nullptr);
        if (code)
            return code;
        std::fprintf(out, "\"%s\"\n", name);
    }
    return 0;
}

// Runs a translator from the old file in the root into new_file in folder through the atomic
// write: the new file appears only when the result is 0.
int translate(const char *old_file, const char *new_file, const char *folder, int not_opened, int not_created,
              int (*body)(FILE *)) {
    // The old name is resolved to the real spelling in the root first. A null, unsuitable or
    // absent name ends in not_opened before anything is created.
    std::string old_real = old_file ? in_root(old_file) : "";
    if (old_real.empty() || !scan_open_file((convert.root + "/" + old_real).c_str()))
        return not_opened;
    AtomicFile atomic;
    // The old text is open by now, so this way out must close the scanner before it returns.
    if (!new_file || !plain_name(new_file) || !folder ||
        !file_atomic_begin(atomic, (std::string(folder) + "/" + new_file).c_str())) {
        scan_close();
        return not_created;
    }
    scan_set_end_allowed(1);
    int code;
    // Both exceptions are turned into a code here, so the end-allowed setting, the scanner and the
    // atomic file are put right on every path. A picker that ends early gets the shader's code as
    // well.
    try {
        code = body(atomic.fp);
    } catch (const OldTextEnd &) {
        code = convert_code::shader_not_opened;
    } catch (const ScanError &) {
        code = convert_code::shader_not_opened;
    }
    scan_set_end_allowed(0);
    scan_close();
    if (code) {
        file_atomic_abandon(atomic);
        return code;
    }
    // A commit that fails counts as a file that could not be created.
    return file_atomic_commit(atomic) ? 0 : not_created;
}

// ---- one item ----

// The file shown in the report line of code for old shader f.
std::string report_file(int code, const std::string &f) {
    // Names the file the failure is about, not always the shader: for "wood.shd" a missing preview
    // reads "wood.prw" and an unwritten list "WOOD.TXT".
    std::string base = base_of(f);
    switch (code) {
    case convert_code::preview_missing:
        return base + ".prw";
    case convert_code::list_not_created:
        return upper(base) + ".TXT";
    case convert_code::picker_not_opened:
    case convert_code::picker_not_created:
        return base + ".cpk";
    default:
        return f;
    }
}

void show_preview(const std::string &prw) {
    if (prw.empty())
        return;
    int width = 0, height = 0;
    std::uint32_t *pixels = prw_read((convert.root + "/" + prw).c_str(), &width, &height);
    // The sides are checked before the copy, which always takes a full preview. The pixels move
    // into the convert record because the buffer is freed below while the window goes on showing
    // the picture.
    if (pixels && width == prw_side && height == prw_side) {
        std::memcpy(convert.preview, pixels, sizeof convert.preview);
        progress_bar_image(0, prw_side, prw_side, convert.preview);
    }
    mem_free(pixels);
}

// The names of the item's list: its shader, preview, picker and the copies of the table.
std::vector<std::string> list_files(const std::string &shader, const std::string &preview,
                                    const std::string &picker) {
    std::vector<std::string> files = {shader, preview};
    if (!picker.empty())
        files.push_back(picker);
    // Shared files are listed too, under their own unchanged name, although they are not in the
    // family's folder.
    for (const CopyPair &pair : convert.copies)
        files.push_back(pair.new_name);
    return files;
}

// The root's files that were copied into "-shaders.tmp", for the deletion at the end.
void record_old_names() {
    // Pictures are not deleted with their item, since a later item may name the same one and still
    // has to find it in the root. They wait in the delete list until finish.
    for (const CopyPair &pair : convert.copies)
        if (!pair.in_root.empty() && convert.delete_list)
            std::fprintf(convert.delete_list, "\"%s\"\n", pair.in_root.c_str());
}

const CopyPair *copy_of(const char *old_name) {
    for (const CopyPair &pair : convert.copies)
        if (strcasecmp(pair.old_name.c_str(), old_name) == 0)
            return &pair;
    return nullptr;
}

int convert_item(int f, int i, const std::string &dest) {
    std::string file = item_file(f, i) ? item_file(f, i) : "";
    std::string base = base_of(file);
    std::string old_preview = in_root(base + ".prw");
    // Shown before the checks, so the progress window follows even an item that then fails.
    show_preview(old_preview);
    if (!plain_name(file)) {
        convert.missing = file;
        return convert_code::file_missing;
    }
    std::string old_shader = in_root(file), old_picker = in_root(base + ".cpk");
    if (old_shader.empty())
        return convert_code::shader_missing;
    if (old_preview.empty())
        return convert_code::preview_missing;
    std::string shader = upper(file), preview = upper(base) + ".PRW";
    std::string picker = old_picker.empty() ? "" : upper(base) + ".CPK";
    // Must come before the translators: it empties the copy table and sets the prefix and folder
    // that old_file_copy uses. The picker and the shader then fill the same table.
    convert_set_destination(base.c_str(), dest.c_str());
    copy_counters_reset();
    int code = old_picker.empty() ? 0 : old_cpk_translate(old_picker.c_str(), picker.c_str(), dest.c_str());
    if (!code)
        code = old_shader_translate(old_shader.c_str(), shader.c_str(), dest.c_str());
    if (code)
        return code;
    if (!file_copy(old_preview.c_str(), 0, convert.root.c_str(), preview.c_str(), 0, dest.c_str()))
        return convert_code::file_not_copied;
    const char *names[library_language_count];
    for (int l = 0; l < library_language_count; ++l)
        names[l] = item_name(f, i, l);
    std::vector<std::string> files = list_files(shader, preview, picker);
    if (!names_file_write((dest + "/" + upper(base) + ".TXT").c_str(), names, &files))
        return convert_code::list_not_created;
    // From here on the new shader, preview, list and any picker are in place, so the old ones may
    // go. An earlier return leaves the old files in the root, where convert_report_failure expects
    // them.
    record_old_names();
    convert.copies.clear();
    for (const std::string &old : {old_preview, old_shader, old_picker})
        delete_in(convert.root, old);
    // This code has to be 0, because convert_family treats any other as a failure.
    return convert_code::converted;
}

// ---- the conversion's frame ----

std::string folder_name_for(int f) {
    char name[256];
    str_copy_bounded(name, family_name(f, shaderlib_language_index), sizeof name);
    filename_strip_forbidden(name);
    std::size_t n = std::strlen(name);
    // Trailing dots and blanks go after the forbidden characters. A name with nothing usable left
    // falls back to the text for untitled families.
    while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' '))
        name[--n] = 0;
    std::string base = plain_name(name) ? name : msg_text(text_untitled_family);
    std::string folder = base;
    // Counts up until the name is free: with "Wood" and "Wood1" in the root, the next family
    // called Wood gets "Wood2".
    for (int k = 1; fs::exists(convert.root + "/" + folder); ++k)
        folder = base + std::to_string(k);
    return folder;
}

// Undoes begin after a partial start, so each file may or may not be open. The files are closed
// before they are deleted, and the folder is removed only when this run made it.
void remove_begun(bool made_failed_folder) {
    if (convert.delete_list)
        std::fclose(convert.delete_list);
    convert.delete_list = nullptr;
    if (convert.report)
        std::fclose(convert.report);
    convert.report = nullptr;
    file_delete((convert.failed + "/" + msg_text(text_report_file)).c_str());
    if (made_failed_folder)
        dirs_rmdir(convert.failed.c_str());
    file_delete((convert.root + "/" + old_delete_list_name).c_str());
}

int item_total() {
    int total = 0;
    for (int f = 0; f < family_count(); ++f)
        total += family_item_count(f);
    return total;
}

// Step 4: the delete list, the failed-items folder, the report and the progress window.
bool begin() {
    convert.failed = convert.root + "/" + msg_text(text_failed_folder);
    // An existing folder of that name stops the run before anything has been written, so its
    // contents stay as they are.
    if (fs::exists(convert.failed)) {
        msg_format_error(error_failed_folder_exists, msg_text(text_failed_folder));
        error_show(0);
        return false;
    }
    convert.delete_list = std::fopen((convert.root + "/" + old_delete_list_name).c_str(), "w");
    // The steps depend on each other: without the delete list no folder is made, and without the
    // folder no report is opened. A null report therefore stands for a failure at any of the
    // three.
    bool made = convert.delete_list && path_mkdir(convert.failed) == 0;
    if (made)
        convert.report = std::fopen((convert.failed + "/" + msg_text(text_report_file)).c_str(), "w");
    if (!convert.report || !progress_open(text_progress_title, nullptr) ||
        !progress_bar_init(0, item_total(), text_label_items, 1)) {
        progress_close();
        remove_begun(made);
        return false;
    }
    progress_bar_move(0, 0, -bar_raise);
    progress_bar_draw_extra(0, preview_left, preview_top, prw_side, prw_side);
    return true;
}

// The names of "-shaders.tmp", one quoted name a line.
std::vector<std::string> read_delete_list() {
    std::vector<std::string> names;
    std::ifstream in(convert.root + "/" + old_delete_list_name);
    std::string line;
    while (std::getline(in, line)) {
        // Takes what lies between the first and last quote: in "wood.tga" they are at 0 and 9,
        // which gives 8 characters. A line with a single quote has both at the same place and is
        // skipped.
        std::size_t a = line.find('"'), b = line.rfind('"');
        if (a != std::string::npos && b > a)
            names.push_back(line.substr(a + 1, b - a - 1));
    }
    return names;
}

void delete_root_file(const std::string &name) {
    // A name listed by several items is found only the first time; after that in_root gives "" and
    // the call does nothing.
    std::string real = in_root(name);
    if (!real.empty())
        file_delete((convert.root + "/" + real).c_str());
}

void finish() {
    progress_complete(0);
    progress_close();
    // The list must be closed before read_delete_list opens it again, or buffered names could be
    // missing from the file.
    std::fclose(convert.delete_list);
    convert.delete_list = nullptr;
    for (const std::string &name : read_delete_list())
        delete_root_file(name);
    file_delete((convert.root + "/" + old_delete_list_name).c_str());
    std::fclose(convert.report);
    convert.report = nullptr;
    const char *report = msg_text(text_report_file), *failed = msg_text(text_failed_folder);
    // Without a failure the report and its folder are of no use and both go; otherwise they stay
    // and the message names them.
    if (convert.failures == 0) {
        file_delete((convert.failed + "/" + report).c_str());
        dirs_rmdir(convert.failed.c_str());
    } else {
        if (convert.failures == 1)
            msg_format_error(error_one_failure, report, failed);
        else
            msg_format_error(error_failures, convert.failures, report, failed);
        error_show(0);
    }
    // The old list goes last, so a run that is cut short still leaves it in the root. It goes even
    // when items failed, as their files have been moved to the failed folder.
    delete_root_file(old_list_name);
    delete_root_file(old_list_backup_name);
    shaderlib_clear();
}

int convert_run() {
    if (!dirs_user_folder_known() || convert.running)
        return 0;
    convert.root = dirs_folders.user.path;
    if (dirs_chdir(0, convert.root.c_str()) != 1)
        return 0;
    // Checked before anything is changed, because old and new files lie side by side during the
    // run. The shortfall is shown in millions of bytes: 2500000 gives 2.5.
    long long missing = convert_space_missing(convert_root_size(convert.root.c_str()), disk_free_bytes());
    if (missing > 0) {
        msg_format_error(error_no_room, (double)missing * 0.000001);
        error_show(0);
        return 0;
    }
    std::string list = shaderlib_name_in(convert.root, old_list_name);
    // The table now holds the old library's families, and convert_family works from it. Both ways
    // out after this point clear it again.
    if (list.empty() || !convert_read_list((convert.root + "/" + list).c_str()))
        return 0;
    convert.failures = 0;
    convert.skip_missing = 0;
    if (!begin()) {
        shaderlib_clear();
        return 0;
    }
    convert.running = 1;
    for (int f = 0; f < family_count(); ++f) {
        // Messages are handled between families, so the windows stay alive during a long run.
        pump_message();
        convert_family(f, 1);
    }
    finish();
    convert.running = 0;
    dirs_chdir(0, convert.root.c_str());
    // The result 1 says that the run took place, not that every item was converted;
    // convert_failure_count tells that.
    return 1;
}

int offer_answer;
void offer_end(int answer) { offer_answer = answer; }

} // namespace

// ---- the old list ----

int convert_read_list(const char *path) {
    // The table is emptied before the file is opened, so it is empty after a failed call too.
    shaderlib_clear();
    if (!path || !scan_open_file(path))
        return 0;
    scan_set_end_allowed(1);
    try {
        std::vector<int> columns = read_header();
        while (scan_skip_to_char('>') && !scan_end_reached())
            read_family(columns);
    } catch (const ScanError &) {
        // the list ends where it ends
    }
    scan_set_end_allowed(0);
    scan_close();
    return 1;
}

// ---- settings ----

void convert_set_destination(const char *prefix, const char *folder) {
    convert.copies.clear();
    convert.prefix = prefix ? prefix : "";
    convert.dest = folder ? folder : "";
    // Outside a run the user's folder is taken as the root, so a translator can be called by
    // itself after this. During a run the root set by convert_run must not move.
    if (!convert.running && dirs_user_folder_known()) // the root of the library being converted
        convert.root = dirs_folders.user.path;
}

int convert_failure_count() { return convert.failures; }
void convert_skip_missing_set(int flag) { convert.skip_missing = flag; }

// ---- copies ----

namespace {

// A missing file: remembered and skipped with the flag; else error 14, then (unless Alt is held)
// the chooser. 0 with the chosen file's folder and name, else 7.
int missing_file(const char *name, std::string &from_folder, std::string &real) {
    convert.missing = name;
    if (convert.skip_missing)
        return convert_code::file_missing;
    msg_format_error(error_file_missing, name);
    error_show(0);
    // Alt held when the error box closes means "skip this and all further missing files". The
    // pointer may be null, in which case the key is not asked for.
    if (convert_alt_probe && convert_alt_probe()) {
        convert.skip_missing = 1;
        return convert_code::file_missing;
    }
    char folder[256] = "", chosen[256] = "";
    int volume = -1;
    // Cancelling skips only this file, unless Alt is held at that moment.
    if (!dirs_choose_file(folder, text_where_is_file, &volume, chosen) || !chosen[0]) {
        if (convert_alt_probe && convert_alt_probe())
            convert.skip_missing = 1;
        return convert_code::file_missing;
    }
    // An absolute choice is used as it is; otherwise "/pics" and "oak.tga" make "/pics/oak.tga".
    std::string path = chosen[0] == '/' || !folder[0] ? chosen : std::string(folder) + "/" + chosen;
    from_folder = path_folder(path);
    real = path_file_name(path);
    return fs::is_regular_file(path) ? 0 : convert_code::file_missing;
}

} // namespace

// Finds the named file and copies it into the family's folder, leaving in name what the new text
// should say. It looks in the root, then in the place given, then in the shared folder, and asks
// the user last. An empty name is fine and yields 0. On failure name is unchanged, and a name that
// is no plain file name fails without a question.
int old_file_copy(int kind, char *name, std::size_t size, OldFilePlace *place) {
    if (!name || !name[0])
        return 0;
    if (!plain_name(name)) {
        convert.missing = name;
        return convert_code::file_missing;
    }
    std::string from_folder, real = in_root(name);
    if (!real.empty())
        from_folder = convert.root;
    else if (place && place->folder[0] && !(real = shaderlib_name_in(place->folder, name)).empty())
        from_folder = place->folder;
    bool shared = false;
    if (real.empty()) {
        shared = !shaderlib_name_in(convert.root + "/" + msg_text(text_shared_folder), name).empty();
        if (!shared) {
            int code = missing_file(name, from_folder, real);
            if (code)
                return code;
        }
    }
    // The file was already copied for this item, so the earlier copy's name is used and no second
    // copy is made.
    if (const CopyPair *pair = copy_of(name)) {
        str_copy_bounded(name, pair->new_name.c_str(), size);
        return 0;
    }
    if (shared) {
        // A shared file stays where it is and keeps its name. It is still recorded, so that it
        // appears in the item's list; the empty in_root keeps it off the delete list.
        convert.copies.push_back({name, name, ""});
        return 0;
    }
    std::string copy = upper(shaderlib_copy_name_next(kind, convert.prefix.c_str(), name));
    // A copy name that does not fit the caller's buffer is refused, because a truncated name in
    // the new text would point at no file.
    if (copy.empty() || copy.size() >= size || !plain_name(copy) ||
        !file_copy(real.c_str(), 0, from_folder.c_str(), copy.c_str(), 0, convert.dest.c_str()))
        return convert_code::file_not_copied;
    // Stored before name is overwritten, since later lookups go by the old name. A file from
    // outside the root gets an empty in_root and is therefore never deleted.
    convert.copies.push_back({name, copy, from_folder == convert.root ? real : ""});
    str_copy_bounded(name, copy.c_str(), size);
    // The copy now lies in the family's folder, so a caller that passed a place gets that folder
    // back in it.
    if (place && place->folder[0]) {
        str_copy_bounded(place->folder, convert.dest.c_str(), sizeof place->folder);
        place->volume = 0;
    }
    return 0;
}

// ---- translators ----

int old_shader_translate(const char *old_file, const char *new_file, const char *folder) {
    return translate(old_file, new_file, folder, convert_code::shader_not_opened,
                     convert_code::shader_not_created, shader_text);
}

int old_cpk_translate(const char *old_picker, const char *new_picker, const char *folder) {
    return translate(old_picker, new_picker, folder, convert_code::picker_not_opened,
                     convert_code::picker_not_created, picker_text);
}

// ---- families and failures ----

void convert_report_failure(int code, const char *old_file, const char *folder) {
    std::string f = old_file ? old_file : "", base = base_of(f), dest = folder ? folder : "";
    // The report is open only during a run, so a call outside one skips the line but still does
    // the rest. A code without a text of its own gets an empty line.
    if (convert.report) {
        if (code == convert_code::file_missing)
            std::fprintf(convert.report, "%s\n", msg_format(text_report_base + code, convert.missing, f));
        else if (code >= convert_code::shader_missing && code <= convert_code::picker_not_created)
            std::fprintf(convert.report, "%s\n", msg_format(text_report_base + code, report_file(code, f)));
        else
            std::fputs("\n", convert.report);
    }
    // With a missing shader or preview the item stopped before writing anything, so there is
    // nothing to take back.
    if (code != convert_code::shader_missing && code != convert_code::preview_missing && plain_name(f)) {
        for (const std::string &written :
             {upper(f), upper(base) + ".CPK", upper(base) + ".PRW", upper(base) + ".TXT"})
            delete_in(dest, written);
        for (const CopyPair &pair : convert.copies)
            if (pair.old_name != pair.new_name) // a shared file names itself: it is not ours
                delete_in(dest, pair.new_name);
    }
    // Dropped without record_old_names, so the failed item adds none of its pictures to the delete
    // list. Only its shader, preview and picker move to the failed folder.
    convert.copies.clear();
    for (const std::string &old : {in_root(f), in_root(base + ".prw"), in_root(base + ".cpk")})
        if (!old.empty() && !convert.failed.empty())
            file_move_between(old.c_str(), 0, convert.root.c_str(), 0, convert.failed.c_str());
    convert.failures++;
}

void convert_family(int f, int step) {
    int language = shaderlib_language_index;
    // A family without a name in the current language borrows the one of language 1, so that
    // folder_name_for has something to work with.
    const char *current = family_name(f, language), *first = family_name(f, 1);
    if ((!current || !current[0]) && first && first[0])
        family_name_set(first, f, language);
    std::string folder = folder_name_for(f);
    std::string dest = convert.root + "/" + folder;
    bool made = path_mkdir(dest) == 0;
    if (made) {
        // The family takes the folder's name, number included, so that name and folder agree.
        // fam_write gets only a name, so the working folder is the new one during the call and the
        // root again afterwards.
        family_name_set(folder.c_str(), f, language);
        made = dirs_chdir(0, dest.c_str()) == 1 && fam_write(folder.c_str(), f);
        dirs_chdir(0, convert.root.c_str());
    }
    for (int i = 0; i < family_item_count(f); ++i) {
        const char *file = item_file(f, i);
        // Without a folder every item fails with the same code, so all are reported and their old
        // files moved to the failed folder.
        int code = made ? convert_item(f, i, dest) : convert_code::list_not_created;
        if (code)
            convert_report_failure(code, file, dest.c_str());
        // With step 0 the progress bar is left alone, for a call made without the progress window.
        if (step)
            progress_advance(0, 1);
    }
}

// ---- the entries ----

int shaderlib_convert_confirmed() { return convert_run(); }

void shaderlib_offer_conversion() {
    if (convert.running || !dirs_user_folder_known())
        return;
    if (shaderlib_name_in(dirs_folders.user.path, old_list_name).empty())
        return;
    offer_answer = 0;
    // The answer is read right after this call, so the code counts on offer_end having run before
    // the dialog returns. It is zeroed beforehand, so a dialog closed without an answer counts as
    // no.
    dlg_text_input_msg_plain(text_convert_question, 0, 1, 0, offer_end, 1);
    if (offer_answer)
        shaderlib_convert_confirmed();
}

void shaderlib_convert_old_at_start() {
    // The browser stays frozen during the run because the table it shows is replaced and then
    // cleared. The thaw is reached whether or not a folder was chosen.
    browser_freeze();
    pump_message();
    if (dirs_ask_user_folder() == 1)
        convert_run();
    browser_thaw();
}

// Takes only names from a list in a chosen folder; no file is converted. Entries are matched by
// file name with the items of the present library, and those not found are passed over.
void shaderlib_import_list(int flags) {
    char folder[256] = "";
    int volume = -1;
    if (!dirs_choose_folder(&volume, folder, text_import_title, text_import_prompt))
        return;
    std::string list = shaderlib_name_in(folder, old_list_name);
    if (list.empty() || !scan_open_file((std::string(folder) + "/" + list).c_str()))
        return;
    scan_set_end_allowed(1);
    std::vector<int> columns;
    try {
        bool given = false;
        columns = read_header(&given);
        // Without header integers the languages are unknown, so the default column of read_header
        // is dropped and nothing is imported.
        if (!given)
            columns.clear();
        while (!columns.empty() && scan_skip_to_char('>') && !scan_end_reached()) {
            const char *names[library_language_count];
            // The family's own names are read only to get past them to its items.
            read_columns(columns, names);
            while (scan_peek_nonblank() != -1 && scan_peek_nonblank() != '>') {
                char file[library_name_bytes] = "";
                scan_read_token(file, sizeof file);
                read_columns(columns, names);
                int f = -1, i = -1;
                if (!file[0] || !shaderlib_find_item_pos(file, &f, &i))
                    continue;
                // Empty names are skipped, so a gap in the list does not wipe out a name the item
                // already has.
                for (int language : columns)
                    if (language != column_ignored && names[language][0])
                        item_name_set(names[language], f, i, language, flags);
            }
        }
    } catch (const ScanError &) {
        // the list ends where it ends
    }
    scan_set_end_allowed(0);
    scan_close();
    if (columns.empty())
        return;
    ui_set_wait_cursor(1);
    // The names are saved in a second pass, after the list is closed. It covers each item of the
    // library in the header's languages, not only the items that were matched.
    for (int f = 0; f < family_count(); ++f)
        for (int i = 0; i < family_item_count(f); ++i)
            for (int language : columns)
                if (language != column_ignored)
                    item_name_save(f, i, language, flags);
    ui_set_wait_cursor(0);
}

// ---- room ----

long long convert_space_missing(long long total, long long free_bytes) {
    // A negative figure for the free space means it is not known, and the conversion is then not
    // held back.
    if (free_bytes < 0 || total <= 0)
        return 0;
    // For 1001 bytes the need is 1001 + 500 = 1501; with 1000 free, 501 are missing.
    long long need = total + total / 2; // 1.5 times, truncated, without a double's rounding
    return need > free_bytes ? need - free_bytes : 0;
}

long long convert_root_size(const char *root) {
    std::error_code ec;
    long long total = 0;
    if (!root)
        return 0;
    // Counts only the files directly in the root, not those in folders below it. A root that
    // cannot be opened gives an empty walk and a total of 0.
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
        std::error_code size_ec;
        if (e.is_regular_file(size_ec)) {
            std::uintmax_t size = e.file_size(size_ec);
            // A file whose size cannot be read is left out of the total, since the value returned
            // with an error is no real size.
            if (!size_ec)
                total += (long long)size;
        }
    }
    return total;
}
