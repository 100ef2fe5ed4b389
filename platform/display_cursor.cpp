// Cursors: the program's 28-entry cursor table (system arrow, wait arrow and I-beam, then the
// program's own cursors by resource id), the shapes of those own cursors drawn here as 32 × 32
// two-colour cursors from small text tables (system cursors where one fits), and the current
// cursor. State: the current index and the SDL cursors made so far. Called by the shell.
#include <array>

#include "platform/display_internal.h"

// Turns a cursor index into an SDL cursor and puts it on screen. An index is looked up in the
// resource table, then in the shape list, and ends as either an SDL system cursor or one built
// from text art. Cursors are made on first show and kept in one slot per index until shutdown
// frees them. Setting an index while the display is down only records it; a later show, once the
// display is up, applies it.
constexpr int cursor_side = 32;

// Index -> resource id; 0 marks the system cursors of indexes 0 to 9.
constexpr std::array<int, PLAT_CURSOR_COUNT> cursor_resource_table = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   // arrow, 8 × wait arrow, I-beam
    101, 102, 105, 106, 103, 104, 114, 107, 101, 112, // 10 to 19
    112, 108, 109, 110, 111, 101, 115, 116,           // 20 to 27
};

// Art legend: '#' black, '.' white, anything else transparent.
struct CursorShape {
    int resource;
    int system; // an SDL_SystemCursor that fits, or -1 to draw the art
    // Counted in art cells from the top left. Used only when the art is drawn; a system cursor
    // brings its own hot spot, so those entries hold 0, 0.
    int hot_x, hot_y;
    // Rows left out at the end are null pointers, as in the 15-row placement cross, while "" is a
    // present but blank row. Both come out transparent.
    std::array<const char *, 16> art;
};

// clang-format off
constexpr CursorShape cursor_shapes[] = {
    {101, -1, 7, 7, { // placement cross
        "      .#.",
        "      .#.",
        "      .#.",
        "      .#.",
        "      .#.",
        "      ...",
        "......   ......",
        "######   ######",
        "......   ......",
        "      ...",
        "      .#.",
        "      .#.",
        "      .#.",
        "      .#.",
        "      .#.",
    }},
    {102, -1, 7, 1, { // open hand
        "      ##",
        "   ## #..# ##",
        "  #..##..##..#",
        "  #..##..##..#",
        "   #..#..#..# ##",
        "   #..#..#..##..#",
        " ## #.......#..#",
        "#..##.........#",
        "#...#........#",
        " #............#",
        "  #...........#",
        "  #..........#",
        "   #.........#",
        "    #.......#",
        "     #......#",
        "     ########",
    }},
    {103, SDL_SYSTEM_CURSOR_SIZENS, 0, 0, {}},
    {104, SDL_SYSTEM_CURSOR_SIZEWE, 0, 0, {}},
    {105, SDL_SYSTEM_CURSOR_SIZEALL, 0, 0, {}},
    {106, -1, 1, 14, { // pencil
        "           ###",
        "          #...#",
        "         #.#..#",
        "        #...##",
        "       #...#",
        "      #...#",
        "     #...#",
        "    #...#",
        "   #...#",
        "  #...#",
        "  ##.#",
        " #.##",
        " ##",
        "#",
    }},
    {107, -1, 7, 7, { // turn
        "     #####",
        "   ##.....##  #",
        "  #..#####..##.#",
        " #.##     ##...#",
        " #.#       #...#",
        "#.#       #....#",
        "#.#       ######",
        "#.#",
        "#.#",
        "#.#       #",
        " #.#     #.#",
        " #.##   ##.#",
        "  #..###..#",
        "   ##...##",
        "     ###",
    }},
    {108, -1, 7, 7, { // closed hand
        "",
        "",
        "",
        "    ## ## ##",
        "   #..#..#..##",
        "   #........#.#",
        "    #.........#",
        "   ##.........#",
        "  #...........#",
        "  #...........#",
        "   #..........#",
        "    #.........#",
        "    #........#",
        "     #.......#",
        "     #######",
    }},
    {109, -1, 6, 6, { // magnifier
        "    ####",
        "  ##....##",
        " #........#",
        " #........#",
        "#..........#",
        "#..........#",
        "#..........#",
        "#..........#",
        " #........#",
        " #........#",
        "  ##....###",
        "    #### ###",
        "          ###",
        "           ###",
        "            ##",
    }},
    {110, -1, 6, 6, { // magnifier, minus
        "    ####",
        "  ##....##",
        " #........#",
        " #........#",
        "#..........#",
        "#..........#",
        "#..######..#",
        "#..........#",
        " #........#",
        " #........#",
        "  ##....###",
        "    #### ###",
        "          ###",
        "           ###",
        "            ##",
    }},
    {111, -1, 7, 7, { // placement cross in a ring
        "       #",
        "       #",
        "     #####",
        "   ##  #  ##",
        "  #    #    #",
        "  #    #    #",
        " #     #     #",
        "###############",
        " #     #     #",
        "  #    #    #",
        "  #    #    #",
        "   ##  #  ##",
        "     #####",
        "       #",
        "       #",
    }},
    {112, SDL_SYSTEM_CURSOR_HAND, 0, 0, {}},
    {116, SDL_SYSTEM_CURSOR_CROSSHAIR, 0, 0, {}},
    {114, -1, 6, 6, { // magnifier, plus
        "    ####",
        "  ##....##",
        " #...##...#",
        " #...##...#",
        "#....##....#",
        "#.########.#",
        "#.########.#",
        "#....##....#",
        " #...##...#",
        " #...##...#",
        "  ##....###",
        "    #### ###",
        "          ###",
        "           ###",
        "            ##",
    }},
    {115, -1, 0, 15, { // dropper
        "            ###",
        "           #####",
        "          ######",
        "        ########",
        "         #####",
        "        #.####",
        "       #...#.#",
        "      #...#",
        "     #...#",
        "    #...#",
        "   #...#",
        "  #...#",
        " #..#",
        " #.#",
        "#.#",
        "#",
    }},
};
// clang-format on

static struct {
    // Stays within the table: it changes only after the range check in plat_cursor_set or back to
    // 0 at shutdown, so plat_cursor_show indexes with it unchecked.
    int current = 0;
    // Slots are per index, not per resource: 101 at indexes 10, 18 and 25 gives three separate
    // cursors, so no pointer is freed twice. Null means not made yet, or that making it failed.
    std::array<SDL_Cursor *, PLAT_CURSOR_COUNT> made{};
} cursors;

static const CursorShape *shape_of(int resource) {
    for (const CursorShape &shape : cursor_shapes) {
        if (shape.resource == resource)
            return &shape;
    }
    // Reached only by an id without an entry above; each nonzero id in the table needs one.
    return nullptr;
}

// Builds the two one-bit planes SDL expects: mask 1 with data 1 is black, mask 1 with data 0 is
// white, and both 0 is transparent. The art fills at most the top 16 rows; the rest of the 32 × 32
// square stays clear.
static SDL_Cursor *cursor_from_art(const CursorShape &shape) {
    std::array<Uint8, cursor_side * cursor_side / 8> data{}, mask{};
    for (int y = 0; y < (int)shape.art.size(); ++y) {
        const char *row = shape.art[y];
        for (int x = 0; row && row[x] && x < cursor_side; ++x) {
            if (row[x] != '#' && row[x] != '.')
                continue;
            // Each row takes 4 bytes, the leftmost pixel in the highest bit. The '#' at x = 9, y =
            // 7 of the placement cross goes to byte 28 + 1 = 29, bit 0x80 >> 1 = 0x40.
            int byte = y * cursor_side / 8 + x / 8;
            Uint8 bit = (Uint8)(0x80 >> (x % 8));
            mask[byte] |= bit;
            if (row[x] == '#')
                data[byte] |= bit;
        }
    }
    // SDL refuses a hot spot outside the square and returns null.
    return SDL_CreateCursor(data.data(), mask.data(), cursor_side, cursor_side, shape.hot_x, shape.hot_y);
}

// The index must already be in range. The caller owns the result, which is null when there is no
// shape or SDL cannot make the cursor.
static SDL_Cursor *make_cursor(int index) {
    int resource = cursor_resource_table[index];
    if (resource == 0) {
        SDL_SystemCursor id = index == 0   ? SDL_SYSTEM_CURSOR_ARROW
                              : index == 9 ? SDL_SYSTEM_CURSOR_IBEAM
                                           : SDL_SYSTEM_CURSOR_WAITARROW;
        return SDL_CreateSystemCursor(id);
    }
    const CursorShape *shape = shape_of(resource);
    if (!shape)
        return nullptr;
    // The test includes 0 because SDL numbers its system cursors from 0; only -1 selects the art.
    if (shape->system >= 0)
        return SDL_CreateSystemCursor((SDL_SystemCursor)shape->system);
    return cursor_from_art(*shape);
}

// Drivers without cursors (the dummy driver) make none; the index is still kept.
bool plat_cursor_set(int index) {
    if (index < 0 || index >= PLAT_CURSOR_COUNT)
        return false;
    // Stored before the show, which reads it. The result is true even if no cursor could be made.
    cursors.current = index;
    plat_cursor_show();
    return true;
}

void plat_cursor_show() {
    if (!display.up)
        return;
    // A reference, so the assignment below fills the slot itself. A failed creation leaves it null
    // and is tried again at the next show.
    SDL_Cursor *&cursor = cursors.made[cursors.current];
    if (!cursor)
        cursor = make_cursor(cursors.current);
    // Without a cursor, the one SDL already shows stays in place.
    if (cursor)
        SDL_SetCursor(cursor);
}

int plat_cursor_current() { return cursors.current; }

int plat_cursor_resource(int index) {
    // The same 0 as for a system cursor, so callers cannot tell the two apart by this value.
    if (index < 0 || index >= PLAT_CURSOR_COUNT)
        return 0;
    return cursor_resource_table[index];
}

void display_cursor_shutdown() {
    for (SDL_Cursor *&cursor : cursors.made) {
        if (cursor)
            SDL_FreeCursor(cursor);
        // Cleared through the reference, so a later show makes the cursor anew instead of using a
        // freed one, and a second shutdown frees nothing.
        cursor = nullptr;
    }
    cursors.current = 0;
}
