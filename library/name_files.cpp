// The library's name files (see name_files.h). No state: every operation reads or writes one
// file. Reading goes through the text scanner; the one-line rewrite works on the file's bytes
// itself, because it must put back everything around the line exactly as it was.
#include "library/name_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/dirs.h"
#include "core/scanner.h"
#include "core/utf8.h"
#include "library/shaderlib.h"
#include "materials/name_subst.h"
#include "platform/files.h"

namespace {

constexpr const char *names_header = "#langue   \"Mac name\"          \"Windows name\"\n\n";
constexpr int names_column_width = 18;     // the second column starts 18 bytes after the first
constexpr long names_file_most = 1L << 20; // a name file is a few hundred bytes; more is no name file

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads the name lines of the scanner's open source; a scanner failure ends them quietly.
void names_read_source(LibraryNames &names) {
    // Clearing every name first makes a language without a line read as empty, whatever the
    // caller's array held before.
    for (auto &name : names)
        name[0] = '\0';
    scan_set_end_allowed(1);
    try {
        // The loop stops before the first character that is not a digit, so in an item list the
        // scanner is left at the '>' for names_file_list to go on from.
        while (is_digit(scan_peek_nonblank())) {
            int index = scan_read_int();
            char token[library_name_bytes];
            scan_read_token(token, sizeof token);
            // The second column overwrites the first in the same buffer: 1 "Bois" "Wood" reads as
            // Wood, while a line with one column keeps that one.
            if (scan_peek_nonblank() == '"')
                scan_read_token(token, sizeof token);
            // The index is tested only after its names have been read, so a skipped line leaves
            // the scanner at the next one.
            if (index < 0 || index >= library_language_count)
                continue;
            // The token buffer and each row of names have the same size, library_name_bytes. When
            // an index occurs twice the later line counts, even if its invalid text empties the
            // name.
            if (utf8_valid(token))
                std::memcpy(names[index], token, sizeof token);
            else
                names[index][0] = '\0';
        }
    } catch (const ScanError &) {
        // A source the scanner gives up on keeps the names read so far.
    }
    scan_set_end_allowed(0);
}

// Index 3 with "Bois" twice gives four spaces, 3, five spaces, the quoted name, 14 spaces (18 - 4)
// and the quoted name again.
std::string name_line(int index, const char *first, const char *second) {
    char head[16];
    std::snprintf(head, sizeof head, "   %2d     ", index);
    std::string line = head;
    line += '"';
    line += first;
    line += '"';
    // The width counts bytes, so accented letters take more than one. From 18 bytes on there is no
    // padding and the columns touch; LineWalk::token still splits them, as it ends at the closing
    // quote.
    int pad = names_column_width - (int)std::strlen(first);
    if (pad > 0)
        line.append((std::size_t)pad, ' ');
    line += '"';
    line += second;
    line += "\"\n";
    return line;
}

// Binary mode keeps line ends as they are, which the one-line rewrite needs. An empty file counts
// as read and gives an empty text.
bool read_whole(const char *path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > names_file_most)
        return false;
    in.seekg(0);
    text.assign((std::size_t)size, '\0');
    return (bool)in.read(text.data(), size);
}

int write_whole(const char *path, const std::string &text) {
    AtomicFile file;
    FILE *fp = file_atomic_begin(file, path);
    if (!fp)
        return 0;
    // A short write only marks the file as failed; the commit still has to be called, and its
    // result is what the caller gets.
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size())
        file.failed = true;
    return file_atomic_commit(file);
}

// ---- the byte-exact walk over name lines used by the one-line rewrite ----

struct LineWalk {
    const std::string &text;
    std::size_t at = 0;

    // The cast keeps bytes from 0x80 up positive, so that byte 0xFF is not taken for the -1 that
    // means the end.
    int peek() const { return at < text.size() ? (unsigned char)text[at] : -1; }
    // Past blanks and "#" comments, as the scanner skips them.
    void skip() {
        while (at < text.size()) {
            char c = text[at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++at;
            } else if (c == '#') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r')
                    ++at;
            } else {
                break;
            }
        }
    }
    int number() {
        long value = 0;
        // Growth stops once the value reaches 1000000, so it is at most 9999999 and cannot
        // overflow, and such a number matches no language index. The second loop passes the
        // remaining digits, which would otherwise be read as the first name.
        while (is_digit(peek()) && value < 1000000)
            value = value * 10 + (text[at++] - '0');
        while (is_digit(peek()))
            ++at;
        return (int)value;
    }
    std::string token() {
        skip();
        std::size_t from = at;
        if (peek() == '"') {
            std::size_t close = text.find('"', at + 1);
            // A quote that is never closed takes the rest of the text. With the opening quote at
            // 10 and the closing one at 15, the token is the 4 bytes from 11 and the walk goes on
            // at 16.
            std::size_t end = close == std::string::npos ? text.size() : close;
            at = close == std::string::npos ? text.size() : close + 1;
            return text.substr(from + 1, end - from - 1);
        }
        // A zero byte ends a bare token too, because strchr also finds the terminator of its set.
        while (at < text.size() && !std::strchr(" \t\r\n", text[at]))
            ++at;
        return text.substr(from, at - from);
    }
};

} // namespace

bool library_name_is_plain(const char *name) {
    if (!name)
        return false;
    std::size_t length = std::strlen(name);
    // The limit leaves room for the terminator: 255 bytes pass, 256 do not.
    if (length >= (std::size_t)library_name_bytes || !utf8_valid(name, length))
        return false;
    for (const char *p = name; *p; ++p) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters are not negative and refused
        // as control characters.
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c < 0x20 || c == 0x7F)
            return false;
    }
    // An empty name passes, which names_file_write relies on when it writes a null name as "".
    return true;
}

int names_file_read(const char *path, LibraryNames &names) {
    if (!path || !scan_open_file(path)) {
        for (auto &name : names)
            name[0] = '\0';
        return 0;
    }
    names_read_source(names);
    scan_close();
    return 1;
}

void names_text_read(const char *text, int length, LibraryNames &names) {
    scan_open_memory(text, length);
    names_read_source(names);
    scan_close();
}

// Only pointers are stored, so several entries may share one string, which must outlive the array.
// With just names 0 and 3 present the reference is 0 and the gaps get default_text; with just 3
// and 7 they get name 3.
void names_fill(const char *names[library_language_count], const char *default_text) {
    auto present = [&](int i) { return names[i] && names[i][0]; };
    int reference = -1;
    if (present(1))
        reference = 1;
    for (int i = 0; reference < 0 && i < library_language_count; ++i)
        if (present(i))
            reference = i;
    for (int i = 0; i < library_language_count; ++i)
        if (!present(i))
            names[i] = reference > 0 ? names[reference] : default_text;
}

int names_file_list(const char *path, std::vector<std::string> &files) {
    files.clear();
    if (!path || !scan_open_file(path))
        return 0;
    // The names are read only to bring the scanner past their lines, and are then dropped.
    LibraryNames names;
    names_read_source(names);
    // Needed again, because names_read_source turns this off when it returns.
    scan_set_end_allowed(1);
    try {
        // A list without '>' still returns 1, with no files: the result only tells that the file
        // was opened.
        if (scan_skip_to_char('>')) {
            char token[library_name_bytes];
            while (scan_peek_nonblank() != -1 && scan_read_token(token, sizeof token) >= 0 && token[0])
                files.push_back(token);
        }
    } catch (const ScanError &) {
    }
    scan_set_end_allowed(0);
    scan_close();
    return 1;
}

int names_file_write(const char *path, const char *const names[library_language_count],
                     const std::vector<std::string> *files) {
    if (!path)
        return 0;
    // The whole text is built and checked in memory first, so a name refused at any point means
    // that nothing is written.
    std::string text = names_header;
    for (int i = 0; i < library_language_count; ++i) {
        const char *name = names[i] ? names[i] : "";
        if (!library_name_is_plain(name))
            return 0;
        text += name_line(i, name, name);
    }
    if (files) {
        text += "\n#shader files\n\n";
        for (std::size_t i = 0; i < files->size(); ++i) {
            if (!library_name_is_plain((*files)[i].c_str()))
                return 0;
            // Only the first file carries the '>' that names_file_list looks for; an empty vector
            // writes the comment but no '>'.
            text += (i == 0 ? ">  \"" : "   \"") + (*files)[i] + "\"\n";
        }
    }
    return write_whole(path, text);
}

int names_file_set_line(const char *path, const char *name, int index, int flags) {
    std::string text;
    if (!path || !library_name_is_plain(name) || index < 0 || index >= library_language_count ||
        !read_whole(path, text))
        return 0;
    // The walk refers to text itself, so text must stay unchanged; the result is built in updated.
    LineWalk walk{text};
    std::size_t last_end = std::string::npos, start = 0, end = 0;
    bool replace = false;
    std::string first, second;
    // The walk relies on ascending indexes: the first higher one ends the search, and last_end
    // then marks where a missing line belongs.
    for (;;) {
        walk.skip();
        if (!is_digit(walk.peek()))
            break;
        start = walk.at;
        int line_index = walk.number();
        first = walk.token();
        // A line with one column counts as having the same name in both, so the column that flags
        // leaves alone still has a value to write.
        second = first;
        walk.skip();
        if (walk.peek() == '"')
            second = walk.token();
        end = walk.at;
        if (line_index == index) {
            replace = true;
            break;
        }
        if (line_index > index)
            break;
        last_end = end;
    }
    std::string updated;
    if (replace) {
        char head[16];
        // start is at the number's first digit, so the line's indentation is already in the text
        // before it and only the bare number is written here.
        std::snprintf(head, sizeof head, "%d", index);
        std::string line = std::string(head) + "    \"" + (flags & 1 ? name : first.c_str()) + "\"";
        int pad = names_column_width - (int)std::strlen(name);
        if (pad > 0)
            line.append((std::size_t)pad, ' ');
        line += std::string("\"") + (flags & 2 ? name : second.c_str()) + "\"";
        updated = text.substr(0, start) + line + text.substr(end);
    } else if (last_end != std::string::npos) {
        std::string line = name_line(index, name, name);
        line.pop_back(); // the line end of the line before it follows
        updated = text.substr(0, last_end) + "\n" + line + text.substr(last_end);
    } else {
        // No lower index was found, so the line goes ahead of everything, the heading comment
        // included, and keeps its own line end.
        updated = name_line(index, name, name) + text;
    }
    // Taken before the write, which replaces the file, and put back only once that has succeeded.
    std::uint32_t stamp = file_get_creation_time(path);
    if (!write_whole(path, updated))
        return 0;
    file_set_creation_time(stamp, path);
    return 1;
}

int fam_write(const char *folder_name, int family) {
    if (!folder_name || family < 0 || family >= family_count())
        return 0;
    const char *names[library_language_count];
    for (int i = 0; i < library_language_count; ++i)
        names[i] = family_name(family, i);
    std::string path = std::string(folder_name) + ".fam";
    return names_file_write(path.c_str(), names, nullptr);
}

int item_list_write(const ShaderLibraryEntry *entry) {
    int family = family_current();
    if (!entry || family < 0)
        return 0;
    std::string folder = shaderlib_family_folder(family);
    std::string base = entry->file;
    // Only the last extension is cut: "a.b.SDR" gives the base "a.b".
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.erase(dot);
    // The entry's own file comes first, so it is the one written after the '>'.
    std::vector<std::string> files = {entry->file};
    // A companion file is listed only when it is found in the folder, and under the spelling built
    // here.
    for (const char *extension : {".PRW", ".CPK"})
        if (plat_resolve_nocase(folder + "/" + base + extension))
            files.push_back(base + extension);
    char old_name[name_subst_name_bytes], new_name[name_subst_name_bytes];
    // Index 0 asks for the number of pairs; the pairs themselves count from 1, and one with an
    // empty new name is passed over.
    int pairs = name_subst_get(0, old_name, new_name);
    for (int i = 1; i <= pairs; ++i)
        if (name_subst_get(i, old_name, new_name) && new_name[0])
            files.push_back(new_name);
    std::string path = folder + "/" + base + ".TXT";
    return names_file_write(path.c_str(), entry->names, &files);
}
