// The interface header: the same layouts from C and from C++, and the fixed x86-64 values that
// plugs built elsewhere rely on.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "plugins/plug_abi.h"

// Each size, offset and character code is held against three values: what the C file reports
// through plug_abi_layout_c, what this file computes in C++, and a fixed number. Rows are paired
// by position, so the two tables must list the same items in the same order. The row struct is
// declared again here and must keep the members of the C one, since the array is read straight
// across the language boundary.
struct plug_abi_row {
    const char *what;
    std::size_t value;
};
extern "C" const plug_abi_row *plug_abi_layout_c(std::size_t *count);

namespace {

// #what keeps the expression as spelled, without expanding macros in it, so the texts from C and
// C++ can be compared.
#define ROW(what, expected)                                                                                  \
    { #what, what, expected }

struct Expected {
    const char *what;
    std::size_t cxx;
    std::size_t value;
};

const Expected layout[] = {
    ROW(sizeof(quenor_plug_ops), 22 * 8),
    ROW(offsetof(quenor_plug_ops, command), 20 * 8),
    ROW(offsetof(quenor_plug_ops, set_plug_country), 21 * 8),
    ROW(sizeof(quenor_callback_ops), 14 * 8),
    ROW(offsetof(quenor_callback_ops, registry_count), 13 * 8),
    ROW(sizeof(quenor_callback), 64),
    ROW(offsetof(quenor_callback, command_entry), 24),
    ROW(offsetof(quenor_callback, dispatcher), 48),
    ROW(offsetof(quenor_callback, current_plug), 56),
    ROW(sizeof(tableau_dyn), 24),
    ROW(offsetof(tableau_dyn, taille_elem), 20),
    ROW(sizeof(plug_engine), 40),
    ROW(offsetof(plug_engine, callback), 24),
    ROW(offsetof(plug_engine, host_country), 36),
    ROW(sizeof(eng_init_struct), 24),
    ROW(offsetof(eng_init_struct, country), 20),
    ROW(sizeof(resource_focus), 16),
    ROW(offsetof(resource_focus, word_b), 10),
    ROW(PLUG_FOURCC('i', 'n', 'p', 'f'), 0x696E7066),
};

TEST(PlugAbi, LayoutsFromCAndCxx) {
    std::size_t count = 0;
    const plug_abi_row *c_rows = plug_abi_layout_c(&count);
    // Stops the test on unequal counts, as the loop uses one index for both tables.
    ASSERT_EQ(count, std::size(layout));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(c_rows[i].what), std::string(layout[i].what));
        EXPECT_EQ(c_rows[i].value, layout[i].value) << "C: " << layout[i].what;
        EXPECT_EQ(layout[i].cxx, layout[i].value) << "C++: " << layout[i].what;
    }
}

TEST(PlugAbi, FourCharacterCodes) {
    EXPECT_EQ(PLUG_KIND_FILE_IMPORTER, 0x696E7066u);
    EXPECT_EQ(PLUG_HOST_SIGNATURE, 0x71646C32u);
    EXPECT_EQ(PLUG_SELECT_ALL, 0x616C6C70u);
    EXPECT_EQ(PLUG_SELECT_HOOK, 0x686F6F6Bu);
    EXPECT_EQ(PLUG_SELECT_KIND, 0x6B696E64u);
    // The first character lands in the highest byte: '.' is 2E, then 64, 78, 66.
    EXPECT_EQ(PLUG_FOURCC('.', 'd', 'x', 'f'), 0x2E647866u);
    EXPECT_EQ(PLUG_FOURCC(0xFF, 0, 0, 1), 0xFF000001u); // no sign extension of a high character
}

} // namespace
