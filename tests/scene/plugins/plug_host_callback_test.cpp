// The host call-back: dispatching plug commands, signatures, installing by kind, the heap
// services and the bounds of the data-type registry.
#include "tests/scene/plugins/plug_fixture.h"

#include <vector>

namespace plugtest {
namespace {

// Checks the host call-back without running scripts: where a command goes, what the base and the
// host's own call-back answer, and how names and filters are packed into the data-type registry.
// The registry is one buffer of zero-ended strings, a name and then its filter, closed by one more
// zero, and registry_add appends at that closing zero. Only the dispatch test builds an engine;
// the others create a call-back or pass their own buffer.
int32_t dispatcher_answer(int32_t command) { return command * 2; }

class CallbackTest : public PlugTest {};

TEST_F(CallbackTest, DispatchGoesToTheDispatcherThenTheCurrentPlug) {
    ship_engine_modules();
    link("tp_a.plg", "A.plg");
    ASSERT_NE(build(), nullptr);
    quenor_plug *a = plug_at(0);
    // With no dispatcher and no current plug, the command comes back as its own answer. The
    // fixture plug adds 100, giving 107, and the dispatcher doubles, giving 14, so each number
    // tells who answered.
    EXPECT_EQ(callback->ops->dispatch(callback, 7), 7);
    callback->ops->set_current_plug(callback, a);
    EXPECT_EQ(callback->ops->dispatch(callback, 7), 107);
    EXPECT_EQ(state_of(a)->last_command, 7);
    // The plug is still current here, so 14 shows that the dispatcher goes first.
    callback->dispatcher = dispatcher_answer;
    EXPECT_EQ(callback->ops->dispatch(callback, 7), 14);
    // The engine gave the call-back its module when it was built.
    EXPECT_EQ(callback->ops->get_module(callback), plat_module_self());
}

TEST_F(CallbackTest, SignaturesAndKindHandlers) {
    callback = plug_host_callback_create({host_command, host_begin, host_end, nullptr, nullptr});
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(plug_host_callback(), callback);
    EXPECT_EQ(callback->ops->get_signature(callback), PLUG_FOURCC('q', 'd', 'l', '2'));
    // The first character lands in the highest byte: 'q' is 0x71 and '2' is 0x32.
    EXPECT_EQ(callback->ops->get_signature(callback), 0x71646C32u);
    EXPECT_EQ(callback->ops->make_kind_handler(callback, nullptr, PLUG_FOURCC('x', 'p', 'r', 't')), nullptr);

    // TearDown destroys only what plug_host_callback returns, so the test ends this one itself.
    quenor_callback *base = quenor_callback_create({host_command, host_begin, host_end, nullptr, nullptr});
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->ops->get_signature(base), 0u);
    EXPECT_EQ(base->ops->make_kind_handler(base, nullptr, PLUG_KIND_FILE_IMPORTER), nullptr);
    EXPECT_EQ(base->command_entry, host_command);
    EXPECT_EQ(base->current_plug, nullptr);
    base->ops->nop(base);
    void *block = base->ops->alloc(base, 64);
    ASSERT_NE(block, nullptr);
    base->ops->free_block(base, block);
    base->ops->destroy(base);
}

TEST_F(CallbackTest, InitFailsWithoutMemory) {
    // One byte below the registry's size: smaller blocks are still granted, while a block for the
    // whole registry is refused.
    plat_heap_refuse_above(plug_registry_size - 1);
    PlugHostCallback *cb = plug_host_callback_create({host_command, host_begin, host_end, nullptr, nullptr});
    plat_heap_reset();
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(plug_host_callback(), nullptr);
    EXPECT_EQ(plug_registry_count(), 0);
    // Compared with a length because a plain C string would stop at the first zero; two zeros are
    // the empty list.
    EXPECT_EQ(std::string(plug_registry_text(), 2), std::string("\0\0", 2));
}

// A registry buffer whose first entry fills it to exactly used bytes.
std::vector<char> registry_filled_to(int used, int32_t *count) {
    // With used 2030 the name has 2023 characters, and seven more bytes bring the end to 2030.
    // Pass 0 or more than 7, since a smaller number would make the name's length zero or negative.
    std::vector<char> buffer(plug_registry_size, '\0');
    *count = 0;
    if (used > 0) {
        std::string name(used - 7, 'n'); // name, zero, "*" + four bytes, zero
        registry_add(buffer.data(), count, name.c_str(), PLUG_FOURCC('.', 'a', 'b', 'c'));
    }
    return buffer;
}

TEST_F(CallbackTest, RegistryBounds) {
    // An entry is added while used is below 2040 less the name's length: 2030 with 9 passes, as
    // 2030 < 2031, and 2030 with 10 does not. The fullest accepted cases, such as 0 with 2039 or
    // 2038 with 1, end at 2047 bytes, closing zero included.
    struct Case {
        int used;
        int name_length;
        bool added;
    } cases[] = {
        {0, 1, true},     {0, 2039, true},   {0, 2040, false}, // a name this long never fits
        {0, 3000, false}, {2030, 10, false},                   // in use >= 2040 - the name's length
        {2030, 9, true},  {2039, 1, false},  {2038, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.used) + " + " + std::to_string(c.name_length));
        int32_t count = 0;
        std::vector<char> buffer = registry_filled_to(c.used, &count);
        int32_t before = count;
        // Kept whole, as a refused entry must leave the bytes alone and not just the count.
        std::vector<char> was = buffer;
        std::string name(c.name_length, 'm');
        registry_add(buffer.data(), &count, name.c_str(), PLUG_FOURCC('.', 'd', 'x', 'f'));
        EXPECT_EQ(count, before + (c.added ? 1 : 0));
        if (!c.added) {
            EXPECT_EQ(buffer, was);
            continue;
        }
        // The entry and the list's end all lie inside the buffer.
        std::size_t at = (std::size_t)c.used;
        // The new name starts at used, over the zero that closed the list; its filter follows
        // after one zero, and the new closing zero sits 7 bytes past the name.
        EXPECT_EQ(std::string(&buffer[at]), name);
        EXPECT_EQ(std::string(&buffer[at + name.size() + 1]), "*.dxf");
        EXPECT_EQ(buffer[at + name.size() + 7], '\0');
        EXPECT_LE(at + name.size() + 8, (std::size_t)plug_registry_size);
    }
}

TEST_F(CallbackTest, RegistryEntriesFollowEachOther) {
    int32_t count = 0;
    // Filler other than zero shows that registry_add writes the closing zeros itself.
    std::vector<char> buffer(plug_registry_size, 'q');
    buffer[0] = buffer[1] = '\0';
    registry_add(buffer.data(), &count, "DXF files", PLUG_FOURCC('.', 'd', 'x', 'f'));
    registry_add(buffer.data(), &count, "3DS", PLUG_FOURCC('.', '3', 'd', 's'));
    // Two literals, because \0 directly followed by 3 would be read as the single octal escape
    // \03.
    const char expected[] = "DXF files\0*.dxf\0"
                            "3DS\0*.3ds\0\0";
    // The minus one drops the literal's own terminator, leaving 27 bytes that end in two zeros.
    EXPECT_EQ(std::string(buffer.data(), sizeof expected - 1), std::string(expected, sizeof expected - 1));
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace plugtest
