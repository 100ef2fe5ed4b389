// The city list and its file (see city_list.h). State: the one list of 512 records and its count,
// and the path of the last user file asked for. The buffered text stream below is used by this
// module only.
#include "animation/city_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app/draw.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/files.h"

// Keeps the cities in one table, sorted by name without regard to case, and reads and writes it as
// text. On loading, CityStream delivers bytes from a file or a packed text, City::read makes a
// record of a quoted name and four numbers, and city_list_insert_sorted puts it in place. Saving
// writes the same layout to a user file, which loading tries first. Records own their names and
// are moved by copying, so a pointer to a record may mean another city after an insertion or
// removal.
CityList city_list;
static std::string city_user_path;

// ---- The buffered text stream -----------------------------------------------------------------

constexpr int stream_buffer_bytes = 32768;
// Differs from -1, the end of the data, and from the byte values 0 to 255, so an empty slot cannot
// be taken for either.
constexpr int stream_no_char = -2;
constexpr int city_name_bytes = 256;

// Reads characters from one of two sources through the same cursor and end: a file, refilled block
// by block into buffer, or a text held whole in memory, where fd stays -1. One character can be
// pushed back. The destructor closes whatever is open.
struct CityStream {
    int last_count = 0;
    int pushed = stream_no_char;
    int fd = -1;
    char *memory = nullptr;
    int memory_size = 0;
    bool owns_memory = false;
    unsigned char *buffer = nullptr;
    const unsigned char *cursor = nullptr, *end = nullptr;
    // Set by next once the data has run out; City::read and load_from use it to tell a cut record
    // from a complete last one.
    bool at_end_flag = false;
    std::string name;
    int line = 1; // for the error log

    bool open_file(const char *path);
    bool open(const char *file_name);
    int next();
    // There is a single slot, so a second push before the next read would replace the first. The
    // end mark is not stored, since next reports the end again by itself.
    void push_back(int c) {
        if (c != -1)
            pushed = c;
    }
    void pair_line_end(int c);
    bool skip_blanks(int *first);
    bool read_token(char *out, int size);
    int read_int();
    bool at_end() const { return at_end_flag; }
    void close();
    ~CityStream() { close(); }
};

// Opens path and reads its first block. It fails when the file cannot be opened or no buffer is
// available; an empty file counts as opened and ends at the first read.
bool CityStream::open_file(const char *path) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!buffer)
        buffer = (unsigned char *)mem_alloc(stream_buffer_bytes);
    if (!buffer) {
        close();
        return false;
    }
    ssize_t n = ::read(fd, buffer, stream_buffer_bytes);
    last_count = n > 0 ? (int)n : 0;
    cursor = buffer;
    end = buffer + last_count;
    return true;
}

// Tries the file on disk first and the packed text second. On failure the name is emptied, and on
// success it serves the error log.
bool CityStream::open(const char *file_name) {
    std::string real;
    name = file_name;
    if (!(dirs_find_file(file_name, &real) && open_file(real.c_str()))) {
        int size = 0;
        memory = respack_read_text(file_name, &size);
        if (!memory) {
            name.clear();
            return false;
        }
        owns_memory = true;
        memory_size = size;
        last_count = size;
        cursor = (const unsigned char *)memory;
        end = cursor + size;
    }
    // A UTF-8 byte-order mark would make the first name unquoted and the list read empty.
    if (end - cursor >= 3 && cursor[0] == 0xEF && cursor[1] == 0xBB && cursor[2] == 0xBF)
        cursor += 3;
    return true;
}

// Serves the pushed character first, then the rest of the block, then a new block. Bytes come as 0
// to 255, so a byte 0xFF is not mistaken for the end, -1.
int CityStream::next() {
    if (pushed != stream_no_char) {
        int c = pushed;
        pushed = stream_no_char;
        return c;
    }
    if (cursor < end)
        return *cursor++;
    if (fd >= 0) {
        ssize_t n = ::read(fd, buffer, stream_buffer_bytes);
        last_count = n > 0 ? (int)n : 0;
        if (last_count > 0) {
            cursor = buffer;
            end = buffer + last_count;
            return *cursor++;
        }
    }
    at_end_flag = true;
    return -1;
}

// Counts a line and takes CR LF or LF CR as one line end. In "\n\n" the second character is pushed
// back and counts as a line of its own.
void CityStream::pair_line_end(int c) {
    ++line;
    bool was_end = at_end_flag;
    int d = next();
    if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r'))
        return;
    push_back(d);
    // Looking ahead past a final line end sets the end flag too early. It is put back here, and
    // the next read sets it again.
    if (d == -1)
        at_end_flag = was_end;
}

static bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
static bool is_line_end(int c) { return c == '\r' || c == '\n'; }

// Skips white space and comments; false at the end of the data, else the first other character.
bool CityStream::skip_blanks(int *first) {
    for (;;) {
        int c = next();
        if (c == -1)
            return false;
        if (is_blank(c))
            continue;
        if (is_line_end(c)) {
            pair_line_end(c);
            continue;
        }
        // A comment runs to the end of its line. This applies between tokens; inside a quoted name
        // "#" is an ordinary character, so names such as "Oslo#2" survive a reload.
        if (c == '#') {
            do
                c = next();
            while (c != -1 && !is_line_end(c));
            if (c != -1)
                pair_line_end(c);
            continue;
        }
        *first = c;
        return true;
    }
}

// The length of the first n bytes of text without a last character that the cut left incomplete.
static std::size_t complete_prefix(const char *text, std::size_t n) {
    std::size_t i = n, continuation = 0;
    while (i > 0 && continuation < 3 && ((unsigned char)text[i - 1] & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0)
        return n;
    unsigned char lead = (unsigned char)text[i - 1];
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return continuation + 1 < length ? i - 1 : n;
}

// Reads one token into out (size bytes with the terminator); the bytes past the room are read
// and dropped, and the kept text never ends inside a UTF-8 character.
bool CityStream::read_token(char *out, int size) {
    out[0] = 0;
    int c;
    if (!skip_blanks(&c))
        return false;
    bool quoted = false;
    int n = 0;
    for (;; c = next()) {
        if (c == -1)
            break;
        // A line end closes the token even inside quotation marks, so a missing closing mark does
        // not swallow the next record.
        if (is_line_end(c)) {
            pair_line_end(c);
            break;
        }
        if (!quoted && is_blank(c))
            break;
        if (c == '"') {
            if (quoted)
                break;
            quoted = true;
            continue;
        }
        if (n < size - 1)
            out[n++] = (char)c;
    }
    // A full buffer may have been cut in the middle of a character; a shorter text was not cut and
    // needs no check.
    if (n == size - 1)
        n = (int)complete_prefix(out, (std::size_t)n);
    out[n] = 0;
    return quoted;
}

// Digits past 99999 are still consumed but no longer grow the value, which then lies outside
// every field's range.
int CityStream::read_int() {
    int c;
    if (!skip_blanks(&c))
        return 0;
    bool negative = false;
    if (c == '-') {
        negative = true;
        c = next();
    }
    int value = 0;
    while (c >= '0' && c <= '9') {
        if (value <= 99999)
            value = value * 10 + (c - '0');
        c = next();
    }
    push_back(c);
    return negative ? -value : value;
}

// Can be called again without harm to either source: the descriptor and pointers are reset, which
// the destructor relies on after an explicit close.
void CityStream::close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    buffer = (unsigned char *)mem_free(buffer);
    if (owns_memory)
        mem_free(memory);
    memory = nullptr;
    owns_memory = false;
    cursor = end = nullptr;
    name.clear();
}

// ---- City -------------------------------------------------------------------------------------

static char *copy_name(const char *text) { return text ? str_dup(text) : nullptr; }

// The text is copied, and null stays null. The numbers come as zone, longitude, latitude, unlike
// the order in the file, which is latitude, longitude, zone.
City::City(const char *text, int zone, int lon, int lat, int summer)
    : name(copy_name(text)), longitude((std::int16_t)lon), latitude((std::int16_t)lat),
      time_zone((std::int16_t)zone), summer_time(summer) {}

City::City(const City &other)
    : name(copy_name(other.name)), longitude(other.longitude), latitude(other.latitude),
      time_zone(other.time_zone), summer_time(other.summer_time) {}

// Assignment replaces the name held so far by a copy. The shifting loops of the list rely on this,
// since two records must not share one string.
City &City::operator=(const City &other) {
    if (this == &other)
        return *this;
    set_name(other.name);
    longitude = other.longitude;
    latitude = other.latitude;
    time_zone = other.time_zone;
    summer_time = other.summer_time;
    return *this;
}

City::~City() { mem_free(name); }

// The copy is made before the old name is freed, so text may point to the present name itself.
void City::set_name(const char *text) {
    char *copy = copy_name(text);
    mem_free(name);
    name = copy;
}

// The largest values the dialog can give: 90 degrees 60 minutes, 180 degrees 60 minutes, 14 hours.
constexpr int city_latitude_max = 5460;
constexpr int city_longitude_max = 10860;
constexpr int city_zone_max = 840;

// Checked while the values are still int. The largest, 10860, fits into 16 bits, so the later
// casts lose nothing.
static bool city_values_valid(int lat, int lon, int zone, int summer) {
    return std::abs(lat) <= city_latitude_max && std::abs(lon) <= city_longitude_max &&
           std::abs(zone) <= city_zone_max && (summer == 0 || summer == 1);
}

// Reads one record and leaves the city unchanged when it fails, because the members are set after
// the checks. Data that ends right after the name is refused.
bool City::read(CityStream &stream) {
    char text[city_name_bytes];
    if (!stream.read_token(text, (int)sizeof text) || stream.at_end())
        return false;
    // Noted before the numbers are read, as they may run on to further lines; a message then names
    // the line of the city's name.
    int line = stream.line;
    // The initializers run from left to right, which is the order of the numbers in the file.
    int lat = stream.read_int(), lon = stream.read_int(), zone = stream.read_int(), summer = stream.read_int();
    if (!city_values_valid(lat, lon, zone, summer)) {
        error_log_printf("%s: line %d: a value outside its range", stream.name.c_str(), line);
        return false;
    }
    set_name(text);
    latitude = (std::int16_t)lat;
    longitude = (std::int16_t)lon;
    time_zone = (std::int16_t)zone;
    summer_time = summer;
    return true;
}

// Writes the layout that City::read expects: the quoted name, latitude, longitude, zone and summer
// time. Without a file in out it does nothing.
void City::write_line() const {
    if (out)
        std::fprintf(out, "\"%s\" %d %d %d %d\n", name ? name : "", latitude, longitude, time_zone,
                     (int)summer_time);
}

// ---- The list ---------------------------------------------------------------------------------

int city_list_count() { return city_list.count; }

City *city_list_item(int index) {
    if (index < 0 || index >= city_list.count)
        return nullptr;
    return &city_list.records[index];
}

// A missing name matches nothing, not even another missing name.
static bool names_match(const char *a, const char *b) { return a && b && str_compare_nocase(a, b) == 0; }

// Returns the index of the stored copy, or -1 for null or a full table. An equal name, ignoring
// case, is replaced in place. Adding "Paris" to Berlin, Oslo, Rome stops at Rome with n = 2, and
// Rome moves to 3. A city without a name goes to the end. The argument must not be a record of the
// table, since shifting would change it.
int city_list_insert_sorted(const City *city) {
    if (!city || city_list.count >= city_list_max)
        return -1;
    // One pass: the stored names are sorted, so an equal name can only come before the first
    // greater one.
    int n = city_list.count;
    for (int i = 0; i < city_list.count && city->name; ++i) {
        const char *stored = city_list.records[i].name;
        if (!stored)
            continue;
        int order = str_compare_nocase(stored, city->name);
        if (order == 0) {
            city_list.records[i] = *city;
            return i;
        }
        if (order > 0) {
            n = i;
            break;
        }
    }
    // Runs from the end downward, so that each record is copied on before it is overwritten.
    for (int i = city_list.count; i > n; --i)
        city_list.records[i] = city_list.records[i - 1];
    city_list.records[n] = *city;
    city_list.count++;
    return n;
}

// Names made by the user must not replace a stored city that differs only by case, so the
// uniqueness test ignores case as the ordered insertion does.
static bool name_taken(const char *candidate) {
    for (int i = 0; i < city_list.count; ++i)
        if (names_match(city_list.records[i].name, candidate))
            return true;
    return false;
}

// Changes the given city's name to the one chosen, then stores a copy. If "Oslo" is taken it tries
// "Oslo#2", then "Oslo#3", always from the original name. The result 0 can be the first index but
// also stands for null or a full table, so callers test for room first.
int city_list_add_unique(City *city) {
    if (!city)
        return 0;
    const char *base = city->name ? city->name : "";
    std::string candidate = base;
    for (int k = 2; name_taken(candidate.c_str()) && k <= 512; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "#%d", k);
        candidate = std::string(base) + number;
    }
    city->set_name(candidate.c_str());
    int index = city_list_insert_sorted(city);
    if (index < 0) {
        ui_beep();
        return 0;
    }
    return index;
}

void city_list_remove_at(int index) {
    if (index < 0 || index >= city_list.count)
        return;
    for (int i = index; i < city_list.count - 1; ++i)
        city_list.records[i] = city_list.records[i + 1];
    city_list.count--;
    // The last record is now a leftover of the shift; its copy of the name is freed.
    city_list.records[city_list.count].set_name(nullptr);
}

// Removes the first match. The argument may itself be a record of the table, as it is not read
// again after the removal.
void city_list_remove_by_name(const City *city) {
    if (!city)
        return;
    for (int i = 0; i < city_list.count; ++i) {
        if (names_match(city_list.records[i].name, city->name)) {
            city_list_remove_at(i);
            return;
        }
    }
}

// The records keep their name strings until a later assignment replaces them.
void city_list_clear() { city_list.count = 0; }

// Compares squared distances in minutes, as on a flat map: 3 and 4 minutes apart gives 25. Among
// equals the lower index wins. An empty list gives -1 and sets exact to 0.
int city_list_nearest(int longitude, int latitude, int *exact) {
    int best = -1;
    long long best_distance = 0;
    for (int i = 0; i < city_list.count; ++i) {
        long long dx = (long long)city_list.records[i].longitude - longitude;
        long long dy = (long long)city_list.records[i].latitude - latitude;
        long long d = dx * dx + dy * dy;
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (exact)
        *exact = best >= 0 && best_distance == 0 ? 1 : 0;
    return best;
}

// ---- Loading and saving -----------------------------------------------------------------------

const char *city_list_user_path(const char *name) {
    // The returned pointer is good until the next call, which rewrites the same string; the load
    // and save functions therefore copy it.
    city_user_path = plat_user_data_folder() + "/" + (name ? name : "");
    return city_user_path.c_str();
}

// One City serves for all records, as the insertion stores a copy. Reading stops at the first
// record that fails.
static void load_from(CityStream &stream) {
    City city;
    while (city.read(stream)) {
        city_list_insert_sorted(&city);
        // Reached when the last number ran up to the end without a line end; the record itself is
        // complete and already stored.
        if (stream.at_end())
            break;
    }
}

// Adds to the list without clearing it; cities of the same name are replaced. If the user file is
// absent or cannot be opened, the name is looked up by CityStream::open.
void city_list_load(const char *name) {
    if (!name || !*name)
        return;
    CityStream stream;
    std::string user = city_list_user_path(name);
    bool opened = false;
    if (::access(user.c_str(), R_OK) == 0) {
        opened = stream.open_file(user.c_str());
        // open_file does not set the name, which City::read needs for its error message.
        stream.name = user;
    }
    if (!opened && !stream.open(name))
        return;
    load_from(stream);
    stream.close();
}

// Returns 0 when no name is given or the file cannot be begun, otherwise the result of the commit.
int city_list_save(const char *name) {
    if (!name || !*name)
        return 0;
    std::string path = city_list_user_path(name);
    AtomicFile file;
    std::FILE *fp = file_atomic_begin(file, path.c_str());
    if (!fp)
        return 0;
    for (int i = 0; i < city_list.count; ++i) {
        City &city = city_list.records[i];
        city.out = fp;
        city.write_line();
        // Cleared at once, so that no record keeps a pointer to a file that is finished with
        // below.
        city.out = nullptr;
    }
    // write_line does not report errors, so a failed write is picked up here and passed on before
    // the commit.
    if (std::ferror(fp))
        file.failed = true;
    return file_atomic_commit(file);
}

// Copies the place and time settings but not the name. An index outside the list leaves the
// location as it was.
void location_from_city(const CityList &list, int index, Location *location) {
    if (!location || index < 0 || index >= list.count)
        return;
    const City &city = list.records[index];
    location->longitude = city.longitude;
    location->latitude = city.latitude;
    location->time_zone = city.time_zone;
    location->daylight_saving = (std::uint8_t)city.summer_time;
}
