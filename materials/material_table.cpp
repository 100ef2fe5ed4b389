// The material table (see material_table.h). State: the one global table with its spare slots,
// which start as default records (the table is constant-initialised, so the spares need no
// set-up of their own). Records are shallow: every copy goes through material_record_copy, which
// copies the three names as whole 32-byte blocks and the pointers as they are.
#include "materials/material_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "materials/custom_picker.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"

// Every field zero or empty, then picked_sample none, smooth_cos -1, texture_scale 1, box empty.
static constexpr Material material_default = {
    0,
    0,
    0,
    0,
    paged_ref_none_value,
    0,
    0,
    0,
    {},
    {},
    {},
    -1.0,
    1.0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    {1e20, -1e20, 1e20, -1e20, 1e20, -1e20},
};

// The spares lie in the table itself, not in the reallocated array, so a pointer to a spare
// survives growth while a pointer to a record may not.
MaterialTable material_table = {
    nullptr, 0, 0, -1, {material_default, material_default, material_default},
};

constexpr int material_growth = 20; // records added at a time unless an add asks for more

static void material_record_copy(Material *to, const Material *from) {
    // memcpy must not be given overlapping blocks, so copying a record onto itself ends here.
    if (to == from)
        return;
    std::memcpy((void *)to, (const void *)from, sizeof(Material));
}

static void material_make_default(Material *m) { material_record_copy(m, &material_default); }

// The pointer holds only until the array grows or records shift: after a growth it may point to
// released memory, after a removal or an insertion to another material.
static Material *material_at(int i) { return material_index_valid(i) ? &material_table.records[i] : nullptr; }

static Material *material_current() { return material_at(material_table.current_index); }

static Material *material_spare(int slot) {
    return slot >= 0 && slot < material_spare_count ? &material_table.spares[slot] : nullptr;
}

// Frees a mask; every other holder of the same pointer (a spare slot, or a record that a shallow
// copy gave it) forgets it, so that it is freed once.
static void material_mask_free(std::uint32_t *mask) {
    if (!mask)
        return;
    // The walk also clears the field the caller read the mask from, so callers need not set it to
    // null themselves.
    for (int k = 0; k < material_table.count; ++k)
        if (material_table.records[k].preview_mask == mask)
            material_table.records[k].preview_mask = nullptr;
    for (Material &spare : material_table.spares)
        if (spare.preview_mask == mask)
            spare.preview_mask = nullptr;
    mem_free(mask);
}

// Frees every distinct pointer that the records hold in one field once and clears the field in
// every record; spare slots holding a freed pointer forget it. Sorting keeps a reset of a full
// table from comparing every record with every other.
template <class T> static void materials_release_field(T *Material::*field, void (*release)(T *)) {
    // Works in three steps: collect the pointers and clear the records, sort out duplicates, then
    // release. With pointers A, B, A in three records, held ends as A, B and each is released
    // once. A pointer that only a spare holds is not collected and stays with that spare.
    std::vector<T *> held;
    held.reserve((std::size_t)material_table.count);
    for (int k = 0; k < material_table.count; ++k) {
        Material &m = material_table.records[k];
        if (m.*field)
            held.push_back(m.*field);
        m.*field = nullptr;
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // held contains no null, so an empty spare field finds no match. This must come before the
    // release, while the list still tells which pointers are about to go.
    for (Material &spare : material_table.spares)
        if (std::binary_search(held.begin(), held.end(), spare.*field))
            spare.*field = nullptr;
    for (T *pointer : held)
        release(pointer);
}

static void material_mask_release(std::uint32_t *mask) { mem_free(mask); }
static void material_tree_release(PropNode *tree) { proptree_free(tree); }
static void material_desc_release(ShaderDesc *desc) { shader_desc_free(desc); }
static void material_picker_release(CustomPicker *picker) { cpk_free(picker); }

// The field is emptied first, so text must not point to that same field: setting a name from the
// record's own name pointer would leave it empty.
static void material_name_store(char *field, const char *text) {
    field[0] = '\0';
    str_copy_bounded(field, text, material_name_bytes);
}

// Grows the array to hold at least `needed` records; false when the reallocation was refused.
static bool materials_grow(int needed, int step) {
    // Needing exactly the capacity already grows the array: 15 records of 20 plus 5 more need 20,
    // so it becomes 40.
    if (needed < material_table.capacity)
        return true;
    // One step is enough because count never exceeds the capacity here and callers pass a step no
    // smaller than the number of records they add. Adding 30 to an empty table gives a capacity of
    // exactly 30.
    int capacity = material_table.capacity + step;
    auto *records = (Material *)mem_realloc(material_table.records, sizeof(Material) * (std::size_t)capacity);
    if (!records)
        return false; // reported by mem_realloc; the old array stays
    material_table.records = records;
    material_table.capacity = capacity;
    return true;
}

// ---- Table operations -------------------------------------------------------------------------

int materials_add(int n) {
    if (n < 1)
        return 0;
    // Keeps index 65535 out of use, since that number means no material. With 65530 records a
    // request for 10 becomes 5, and with a full table n becomes 0, so callers must go by the
    // returned number.
    if (material_table.count + n >= material_count_max)
        n = material_count_max - material_table.count;
    if (n <= 0)
        return 0;
    if (!materials_grow(material_table.count + n, n > material_growth ? n : material_growth))
        return 0;
    // The array's new memory is not initialised, so the records get their defaults before count
    // makes them reachable.
    for (int k = 0; k < n; ++k)
        material_make_default(&material_table.records[material_table.count + k]);
    material_table.count += n;
    return n;
}

// Overwrites the pointers without releasing what they point to. A caller that still needs the
// tree, shader description, picker or mask must have taken them over before.
int material_reset(int i) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    material_make_default(m);
    return 1;
}

void materials_clear() {
    // Masks are the only data released here. The reset below drops the tree, shader description
    // and picker pointers, so materials_free_trees has to run before this, while count still
    // covers the records.
    materials_release_field(&Material::preview_mask, material_mask_release);
    for (int i = 0; i < material_table.count; ++i)
        material_make_default(&material_table.records[i]);
    material_table.count = 0;
    material_table.current_index = -1;
}

// Releases the three fields one after the other and leaves the records in use, with their names,
// flags and masks. A tree held only by a spare survives until material_spare_free.
void materials_free_trees() {
    materials_release_field(&Material::tree, material_tree_release);
    materials_release_field(&Material::shader_desc, material_desc_release);
    materials_release_field(&Material::picker, material_picker_release);
}

// Moves the records after i down one place and resets the last one, no longer in use.
static void material_close_gap(int i) {
    // Copies upwards from i, so each record is read before it is overwritten: with 4 records and i
    // = 1, record 2 goes to 1 and 3 to 2, then slot 3 is reset. The reset frees nothing, because
    // the moved record now holds those pointers. Material numbers in faces are not touched, so
    // those above i must be lowered by the caller.
    Material *records = material_table.records;
    for (int k = i; k + 1 < material_table.count; ++k)
        material_record_copy(&records[k], &records[k + 1]);
    material_table.count--;
    material_make_default(&records[material_table.count]);
}

// Frees the mask only; tree, shader description and picker are the caller's concern. current_index
// is a plain number and is not adjusted: if it was 3 and material 1 goes, it now names the former
// material 4, so the caller has to select again.
int material_remove(int i) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    material_mask_free(m->preview_mask);
    material_close_gap(i);
    return 1;
}

int material_remove_keep(int slot, int i) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    // The shallow copy hands the record's pointers to the spare, which is why the mask is not
    // freed here as material_remove does. What the spare held before is overwritten unreleased, so
    // the slot should be freed first.
    if (Material *spare = material_spare(slot))
        material_record_copy(spare, m);
    material_close_gap(i);
    return 1;
}

// Puts a record kept by material_remove_keep back at its old place. i may equal count, which
// appends. On a refusal the spare is left as it was, so its contents are not lost.
int material_insert_from_spare(int slot, int i) {
    Material *spare = material_spare(slot);
    if (!spare || i < 0 || i > material_table.count || material_table.count >= material_count_max)
        return 0;
    // The removal this undoes leaves a free record; without one the table grows as an add does.
    if (!materials_grow(material_table.count + 1, material_growth))
        return 0;
    // Read the array pointer only after growing, since growth may have moved the array.
    Material *records = material_table.records;
    // Runs from the top down so that no record is overwritten before it is copied. With 3 records
    // and i = 1, record 2 goes to 3 and 1 to 2, and the spare then fills 1.
    for (int k = material_table.count; k > i; --k)
        material_record_copy(&records[k], &records[k - 1]);
    material_record_copy(&records[i], spare);
    material_table.count++;
    material_make_default(spare); // the table record now owns what the spare held
    return 1;
}

// The record stays in use, so it and the spare now share their pointers. This differs from
// material_remove_keep, where only the spare still holds them.
int material_spare_save(int slot, int i) {
    Material *spare = material_spare(slot);
    Material *m = material_at(i);
    if (!spare || !m)
        return 0;
    material_record_copy(spare, m);
    return 1;
}

// Brings back the plain fields, such as names, flags, counts and box, but keeps the four pointers
// the record has now. The spare's copies date from the save and may since have been replaced or
// released. The spare is not changed, so the same state can be restored again.
int material_spare_restore(int slot, int i) {
    Material *spare = material_spare(slot);
    Material *m = material_at(i);
    if (!spare || !m)
        return 0;
    Material kept;
    material_record_copy(&kept, m);
    material_record_copy(m, spare);
    m->tree = kept.tree;
    m->shader_desc = kept.shader_desc;
    m->picker = kept.picker;
    m->preview_mask = kept.preview_mask;
    return 1;
}

void material_spare_free(int slot) {
    Material *spare = material_spare(slot);
    if (!spare)
        return;
    // Unlike a mask, a tree freed here is not cleared from the records. In slots other than 1 the
    // spare must therefore be the tree's only holder, as after material_remove_keep.
    PropNode *tree = spare->tree;
    spare->tree = nullptr;
    if (slot != 1)
        proptree_free(tree); // slot 1 only mirrors the current material's tree
    material_mask_free(spare->preview_mask);
    material_make_default(spare);
}

// The target shares the source's pointers afterwards, and its own former ones are overwritten
// without release. A later change to the shared tree shows in both materials.
int material_copy(int from, int to) {
    Material *source = material_at(from);
    Material *target = material_at(to);
    if (!source || !target)
        return 0;
    material_record_copy(target, source);
    return 1;
}

// A bad index also drops the previous choice, so passing -1 is a way to select nothing.
int material_select(int i) {
    if (!material_index_valid(i)) {
        material_table.current_index = -1;
        return 0;
    }
    material_table.current_index = i;
    return 1;
}

int material_current_index() { return material_table.current_index; }
// Tests against count, not capacity: slots past count exist in the array but are not in use.
int material_index_valid(int i) { return i >= 0 && i < material_table.count; }
// Checks the range rather than just the sign, because a removal can leave current_index equal to
// count.
int material_has_current() { return material_index_valid(material_table.current_index); }
int materials_count() { return material_table.count; }

// ---- Fields by index --------------------------------------------------------------------------

MaterialFlags material_flags(int i) {
    Material *m = material_at(i);
    return m ? m->flags : 0;
}

int material_set_flags(int i, MaterialFlags bits) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->flags |= bits;
    return 1;
}

int material_clear_flags(int i, MaterialFlags bits) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->flags &= ~bits;
    return 1;
}

int material_set_map_row(int i, int row) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->tree_view_map = row;
    return 1;
}

// Stores into tree_view_row; material_cur_set_tree_view_row goes through here.
int material_set_unused4(int i, int value) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->tree_view_row = value;
    return 1;
}

// For a bad index this is the address of one shared object, so a caller must not write through the
// result without checking the index.
PagedRef *material_picked_sample(int i) {
    Material *m = material_at(i);
    return m ? &m->picked_sample : &paged_ref_none;
}

int material_set_picked_face(int i, PagedRef ref) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->picked_sample = ref;
    return 1;
}

// -1 tells a bad index from a material without faces, which gives 0.
int material_use_count(int i) {
    Material *m = material_at(i);
    return m ? m->face_count : -1;
}

int material_set_use_count(int i, int n) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->face_count = n;
    return 1;
}

int material_use_count_add(int i) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->face_count++;
    return 1;
}

// The fallback 0 equals a cleared stamp, so a bad index looks like an unmarked material.
int material_mark(int i) {
    Material *m = material_at(i);
    return m ? m->preview_stamp : 0;
}

int material_set_mark(int i, int stamp) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->preview_stamp = stamp;
    return 1;
}

// Covers the records in use only. A spare keeps its stamp and brings it back when it is restored
// or inserted.
void materials_clear_marks() {
    for (int i = 0; i < material_table.count; ++i)
        material_table.records[i].preview_stamp = 0;
}

// Points into the record itself, so the text changes with the next rename and the pointer may go
// stale when the table grows.
const char *material_name(int i) {
    Material *m = material_at(i);
    return m ? m->name : nullptr;
}

int material_set_name(int i, const char *text) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    material_name_store(m->name, text);
    return 1;
}

const char *material_shader_name(int i) {
    Material *m = material_at(i);
    return m ? m->shader_name : nullptr;
}

int material_set_shader_name(int i, const char *text) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    material_name_store(m->shader_name, text);
    return 1;
}

const char *material_shader_file(int i) {
    Material *m = material_at(i);
    return m ? m->shader_file : nullptr;
}

int material_set_shader_file(int i, const char *text) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    material_name_store(m->shader_file, text);
    return 1;
}

// The fallback equals the value of a new record, so a bad index reads as a smoothing angle not
// set.
double material_smooth_cos(int i) {
    Material *m = material_at(i);
    return m ? m->smooth_cos : -1.0;
}

int material_set_smooth_cos(int i, double value) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->smooth_cos = value;
    return 1;
}

// The fallback differs from a new record's 1, so here -1 does reveal a bad index.
double material_texture_scale(int i) {
    Material *m = material_at(i);
    return m ? m->texture_scale : -1.0;
}

int material_set_texture_scale(int i, double value) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->texture_scale = value;
    return 1;
}

ShaderDesc *material_shader_ui(int i) {
    Material *m = material_at(i);
    return m ? m->shader_desc : nullptr;
}

PropNode *material_tree(int i) {
    Material *m = material_at(i);
    return m ? m->tree : nullptr;
}

// Only swaps the pointer: the former tree is not freed, so the caller must release it or keep it
// elsewhere first. A null tree is accepted and detaches the present one.
int material_set_tree(int i, PropNode *tree) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    m->tree = tree;
    return 1;
}

CustomPicker *material_picker(int i) {
    Material *m = material_at(i);
    return m ? m->picker : nullptr;
}

std::uint32_t *material_preview_mask(int i) {
    Material *m = material_at(i);
    return m ? m->preview_mask : nullptr;
}

// Gives direct access for growing the box in place; the pointer must not be kept across an add,
// insertion or removal.
Box3d *material_bbox(int i) {
    Material *m = material_at(i);
    return m ? &m->box : nullptr;
}

int material_bbox_reset(int i) {
    Material *m = material_at(i);
    if (!m)
        return 0;
    // Back to the inside-out box, so the first point taken in by minimum and maximum sets both
    // ends: x = 3 gives 3 to 3.
    m->box = material_default.box;
    return 1;
}

// ---- Fields of the current material ------------------------------------------------------------

MaterialFlags material_cur_flags() { return material_flags(material_table.current_index); }
int material_cur_set_flags(MaterialFlags bits) {
    return material_set_flags(material_table.current_index, bits);
}

// -1 means no current material; a new record holds 0, so row 0 is a real answer. The node and map
// readers below follow the same rule.
int material_cur_tree_view_row() {
    Material *m = material_current();
    return m ? m->tree_view_row : -1;
}

int material_cur_set_tree_view_row(int row) {
    return material_set_unused4(material_table.current_index, row);
}

int material_cur_tree_view_node() {
    Material *m = material_current();
    return m ? m->tree_view_node : -1;
}

int material_cur_set_tree_view_node(int row) {
    Material *m = material_current();
    if (!m)
        return 0;
    m->tree_view_node = row;
    return 1;
}

int material_cur_tree_view_map() {
    Material *m = material_current();
    return m ? m->tree_view_map : -1;
}

int material_cur_set_tree_view_map(int row) {
    return material_set_map_row(material_table.current_index, row);
}

PagedRef *material_cur_picked_sample() { return material_picked_sample(material_table.current_index); }
int material_cur_set_picked_face(PagedRef ref) {
    return material_set_picked_face(material_table.current_index, ref);
}
int material_cur_use_count() { return material_use_count(material_table.current_index); }
int material_cur_set_use_count(int n) { return material_set_use_count(material_table.current_index, n); }

int material_cur_placement_open() {
    Material *m = material_current();
    return m ? m->placement_open : 0;
}

int material_cur_set_placement_open(int open) {
    Material *m = material_current();
    if (!m)
        return 0;
    m->placement_open = open;
    return 1;
}

const char *material_cur_name() { return material_name(material_table.current_index); }
int material_cur_set_name(const char *text) { return material_set_name(material_table.current_index, text); }
const char *material_cur_shader_name() { return material_shader_name(material_table.current_index); }
int material_cur_set_shader_name(const char *text) {
    return material_set_shader_name(material_table.current_index, text);
}
const char *material_cur_shader_file() { return material_shader_file(material_table.current_index); }
int material_cur_set_shader_file(const char *text) {
    return material_set_shader_file(material_table.current_index, text);
}
double material_cur_smooth_cos() { return material_smooth_cos(material_table.current_index); }
int material_cur_set_smooth_cos(double value) {
    return material_set_smooth_cos(material_table.current_index, value);
}
double material_cur_texture_scale() { return material_texture_scale(material_table.current_index); }
int material_cur_set_texture_scale(double value) {
    return material_set_texture_scale(material_table.current_index, value);
}
ShaderDesc *material_cur_shader_ui() { return material_shader_ui(material_table.current_index); }

// The former description is not freed here, and material_cur_set_picker treats the picker the same
// way.
int material_cur_set_shader_ui(ShaderDesc *desc) {
    Material *m = material_current();
    if (!m)
        return 0;
    m->shader_desc = desc;
    return 1;
}

PropNode *material_cur_tree() { return material_tree(material_table.current_index); }
int material_cur_set_tree(PropNode *tree) { return material_set_tree(material_table.current_index, tree); }
CustomPicker *material_cur_picker() { return material_picker(material_table.current_index); }

int material_cur_set_picker(CustomPicker *picker) {
    Material *m = material_current();
    if (!m)
        return 0;
    m->picker = picker;
    return 1;
}

std::uint32_t *material_cur_preview_mask() { return material_preview_mask(material_table.current_index); }

// ---- Preview masks ----------------------------------------------------------------------------

std::uint32_t *material_alloc_preview_mask(int i, int n) {
    Material *m = material_at(i);
    if (!m || n < 1)
        return nullptr;
    // Freed before the new mask is requested, which also clears the field. If the allocation then
    // fails, the material has no mask rather than a dangling one. A bad n returns earlier and
    // keeps the old mask.
    material_mask_free(m->preview_mask);
    auto *mask = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * (std::size_t)n);
    if (!mask)
        return nullptr; // reported by mem_alloc
    // n counts 32-bit words, not bits: n = 3 clears 12 bytes, or 96 bits.
    std::memset(mask, 0, sizeof(std::uint32_t) * (std::size_t)n);
    m->preview_mask = mask;
    return mask;
}

// The materials stay in use without masks until material_alloc_preview_mask gives them new ones; a
// mask that only a spare holds is kept.
void materials_free_preview_masks() {
    materials_release_field(&Material::preview_mask, material_mask_release);
}
