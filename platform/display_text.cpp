// Text of the display layer: the face table (faces map to DejaVu files), cached fonts sized by
// cell height, a glyph cache per font (coverage mask, advance, ink extent per code point), and
// measuring and drawing of UTF-8 with the same advances and kerning, so a drawn text never
// exceeds its measured width. State: the two font files found at start-up and the open fonts.
// Called by the shell's text functions and by the compositor for captions.
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <unordered_map>

#include "platform/display_internal.h"

// The faces the program names; every other face is DejaVu Sans too.
struct FaceEntry {
    const char *face;
    bool bold;
};
constexpr FaceEntry face_table[] = {
    {"System", true},
    {"Arial", false},
};

constexpr const char *font_folders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"};
constexpr const char *regular_file = "DejaVuSans.ttf";
constexpr const char *bold_file = "DejaVuSans-Bold.ttf";
constexpr int bold_weight = 600;
constexpr int max_cell_height = 512;     // cell heights come from interface files: keep them sane
constexpr std::size_t max_glyphs = 4096; // per font; the cache starts over when full
constexpr std::uint32_t replacement_char = 0xFFFD;

struct Glyph {
    int advance = 0;
    int origin_x = 0;  // column of the pen position in the mask
    int ink_right = 0; // right end of the ink, from the pen position
    int w = 0, h = 0;
    std::vector<std::uint8_t> coverage;
};

struct PlatFont {
    TTF_Font *ttf = nullptr;
    bool bold = false;
    int cell_height = 0;
    int height = 0;
    std::unordered_map<std::uint32_t, Glyph> glyphs;
};

static struct {
    std::string regular_path, bold_path;
    std::vector<std::unique_ptr<PlatFont>> fonts;
} text;

// ---- Start-up -------------------------------------------------------------------------------------

static bool file_opens_as_font(const std::string &path) {
    TTF_Font *f = TTF_OpenFont(path.c_str(), 12);
    if (!f)
        return false;
    TTF_CloseFont(f);
    return true;
}

static bool try_folder(const std::string &folder) {
    std::string regular = folder + "/" + regular_file, bold = folder + "/" + bold_file;
    if (!file_opens_as_font(regular) || !file_opens_as_font(bold))
        return false;
    text.regular_path = regular;
    text.bold_path = bold;
    return true;
}

bool display_text_init(const std::string &font_folder) {
    text.fonts.clear();
    if (!font_folder.empty())
        return try_folder(font_folder);
    for (const char *folder : font_folders) {
        if (try_folder(folder))
            return true;
    }
    return false;
}

void display_text_shutdown() {
    for (auto &font : text.fonts)
        TTF_CloseFont(font->ttf);
    text.fonts.clear();
}

// ---- Fonts ----------------------------------------------------------------------------------------

static bool face_is_bold(std::string_view face) {
    for (const FaceEntry &entry : face_table) {
        if (face.size() == SDL_strlen(entry.face) &&
            SDL_strncasecmp(face.data(), entry.face, face.size()) == 0) {
            return entry.bold;
        }
    }
    return false;
}

// The largest point size whose font height is not above the cell height (the original's positive
// font height was the cell height).
static TTF_Font *open_for_cell(const std::string &path, int cell_height) {
    TTF_Font *f = TTF_OpenFont(path.c_str(), cell_height);
    if (!f)
        return nullptr;
    for (int pt = cell_height; pt > 1 && TTF_FontHeight(f) > cell_height; --pt)
        TTF_SetFontSize(f, pt - 1);
    return f;
}

PlatFont *plat_font(std::string_view face, int cell_height, int weight) {
    if (!display.up)
        return nullptr;
    bool bold = face_is_bold(face) || weight >= bold_weight;
    cell_height = std::clamp(cell_height < 0 ? -cell_height : cell_height, 1, max_cell_height);
    for (auto &font : text.fonts) {
        if (font->bold == bold && font->cell_height == cell_height)
            return font.get();
    }
    TTF_Font *ttf = open_for_cell(bold ? text.bold_path : text.regular_path, cell_height);
    if (!ttf)
        return nullptr;
    auto font = std::make_unique<PlatFont>();
    font->ttf = ttf;
    font->bold = bold;
    font->cell_height = cell_height;
    font->height = TTF_FontHeight(ttf);
    text.fonts.push_back(std::move(font));
    return text.fonts.back().get();
}

int plat_font_height(const PlatFont *font) { return font ? font->height : 0; }

// ---- Glyphs ---------------------------------------------------------------------------------------

// The blended rendering of one glyph is as tall as the font; its pen position lies left of the
// first column by the glyph's left bearing when that is negative.
static void take_coverage(Glyph &g, SDL_Surface *surface, int minx) {
    g.w = surface->w;
    g.h = surface->h;
    g.origin_x = minx < 0 ? -minx : 0;
    g.coverage.assign((std::size_t)g.w * g.h, 0);
    int right = 0;
    for (int y = 0; y < g.h; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(
            static_cast<const std::uint8_t *>(surface->pixels) + (std::size_t)y * surface->pitch);
        for (int x = 0; x < g.w; ++x) {
            std::uint8_t a = (std::uint8_t)(row[x] >> surface->format->Ashift);
            g.coverage[(std::size_t)y * g.w + x] = a;
            if (a)
                right = std::max(right, x + 1);
        }
    }
    g.ink_right = right - g.origin_x;
}

static const Glyph &glyph_of(PlatFont *font, std::uint32_t ch) {
    auto found = font->glyphs.find(ch);
    if (found != font->glyphs.end())
        return found->second;
    if (font->glyphs.size() >= max_glyphs)
        font->glyphs.clear();
    Glyph g;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(font->ttf, ch, &minx, &maxx, &miny, &maxy, &advance) == 0)
        g.advance = advance;
    SDL_Surface *surface = TTF_RenderGlyph32_Blended(font->ttf, ch, SDL_Color{255, 255, 255, 255});
    if (surface) {
        if (surface->format->BytesPerPixel == 4 && SDL_LockSurface(surface) == 0) {
            take_coverage(g, surface, minx);
            SDL_UnlockSurface(surface);
        }
        SDL_FreeSurface(surface);
    }
    return font->glyphs.emplace(ch, std::move(g)).first->second;
}

// ---- UTF-8 ----------------------------------------------------------------------------------------

std::uint32_t display_utf8_next(std::string_view s, std::size_t *pos) {
    auto byte = [&](std::size_t i) { return (unsigned char)s[i]; };
    std::size_t i = *pos;
    unsigned char b0 = byte(i);
    *pos = i + 1;
    if (b0 < 0x80)
        return b0;
    int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size())
        return replacement_char;
    std::uint32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return replacement_char;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return replacement_char;
    *pos = i + len;
    return cp;
}

// ---- Measuring and drawing ------------------------------------------------------------------------

// Walks the text as both measuring and drawing see it: kerning, then the glyph at the pen, then
// its advance. Calls place(glyph, pen x) for every glyph; returns the width (pen end or ink end).
template <typename Place> static int walk_text(PlatFont *font, std::string_view utf8, Place place) {
    int pen = 0, width = 0;
    std::uint32_t previous = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::uint32_t ch = display_utf8_next(utf8, &pos);
        if (previous)
            pen += TTF_GetFontKerningSizeGlyphs32(font->ttf, previous, ch);
        const Glyph &g = glyph_of(font, ch);
        place(g, pen);
        width = std::max(width, pen + g.ink_right);
        pen += g.advance;
        previous = ch;
    }
    return std::max(width, pen);
}

int plat_text_width(PlatFont *font, std::string_view utf8) {
    if (!font)
        return 0;
    return walk_text(font, utf8, [](const Glyph &, int) {});
}

static std::uint32_t blend(std::uint32_t dst, std::uint32_t colour, unsigned a) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned d = (dst >> shift) & 0xFF, c = (colour >> shift) & 0xFF;
        out |= ((c * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

static void blend_glyph(std::uint32_t *pixels, int stride, PlatRect clip, const Glyph &g, int left, int top,
                        std::uint32_t colour) {
    PlatRect r = rect_intersect(clip, {left, top, g.w, g.h});
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint8_t *cov = g.coverage.data() + (std::size_t)(y - top) * g.w;
        std::uint32_t *row = pixels + (std::size_t)y * stride;
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (unsigned a = cov[x - left])
                row[x] = a == 255 ? colour : blend(row[x], colour, a);
        }
    }
}

void display_text_blend(std::uint32_t *pixels, int stride, PlatRect clip, PlatFont *font, int x, int y,
                        std::uint32_t colour, std::string_view utf8) {
    if (!font || rect_empty(clip))
        return;
    walk_text(font, utf8, [&](const Glyph &g, int pen) {
        if (!g.coverage.empty())
            blend_glyph(pixels, stride, clip, g, x + pen - g.origin_x, y, colour);
    });
}

void plat_text_draw(PlatWindow surface, PlatFont *font, int x, int y, std::string_view utf8) {
    DisplaySurface *s = display_surface(surface);
    if (!s || !font)
        return;
    PlatRect bounds{0, 0, s->width, s->height};
    int left = 0;
    int width =
        walk_text(font, utf8, [&](const Glyph &g, int pen) { left = std::min(left, pen - g.origin_x); });
    display_text_blend(s->pixels.data(), s->width, bounds, font, x, y, s->text_colour, utf8);
    display_mark_surface_dirty(surface, rect_intersect({x + left, y, width - left, font->height}, bounds));
}
