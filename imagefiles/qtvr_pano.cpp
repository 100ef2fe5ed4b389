// The QuickTime VR panorama writer (see qtvr_pano.h). Atom data is big-endian, floats IEEE
// single precision, and every atom here starts with version 2.0.
#include "imagefiles/qtvr_pano.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/dirs.h"
#include "imagefiles/qt_movie.h"
#include "platform/qtatoms.h"
#include "platform/qtfile.h"

namespace {

constexpr std::int32_t vr_time_scale = 7200; // one node lasts this long in the 'qtvr' track
constexpr std::int32_t rate_one = 0x10000;
constexpr std::size_t sample_description_bytes = 16;
// The shortened pi is paired with the conversion factor below, which is derived from the same
// value; change both together.
constexpr double half_angle_pi = 3.14159;
constexpr double degrees_a_radian = 57.29582790879778; // 180 / 3.14159
// Written into each 'pdat' as a grid of 1 by 24, for the picture and for the hot spots alike.
constexpr int tiles_a_node = 24;

// Offsets of each table's fields, in the order of the tables.
struct VrscLayout {
    // In each layout, bytes is the size of the whole block and the other constants are offsets
    // from its start. Bytes 0 to 3 hold the version, and a field without a constant stays zero.
    static constexpr int name_atom = 4, default_node = 8, flags = 12, bytes = 24;
};
struct ImpnLayout {
    static constexpr int mode = 4, valid = 8, correction = 12, quality = 16, direct_draw = 20, bytes = 56;
};
struct NlocLayout {
    static constexpr int type = 4, bytes = 24;
};
struct NdhdLayout {
    static constexpr int type = 4, node = 8, name_atom = 12, comment = 16, bytes = 28;
};
struct HsinLayout {
    static constexpr int type = 4, name_atom = 8, best_pan = 28, best_tilt = 32, best_fov = 36, rect = 48,
                         bytes = 68;
};
struct LinkLayout {
    static constexpr int target = 4, to_flags = 32, to_pan = 36, to_tilt = 40, to_fov = 44, bytes = 72;
};
// frames and hot_frames each cover two 16-bit counts, the second at offset + 2; all other fields
// take 32 bits.
struct PdatLayout {
    static constexpr int image_ref = 4, hotspot_ref = 8, min_pan = 12, max_pan = 16, min_tilt = 20,
                         max_tilt = 24, min_fov = 28, max_fov = 32, pan = 36, tilt = 40, fov = 44,
                         width = 48, height = 52, frames = 56, hot_width = 60, hot_height = 64,
                         hot_frames = 68, bytes = 84;
};

// A zero-filled block with version 2.0 in front and fields put at their offsets.
struct Block {
    QtvrBytes b;
    // The version fills the first four bytes as 00 02 00 00. Data of another shape, such as
    // strings and sample descriptions, writes its own first fields over it.
    explicit Block(int size) : b((std::size_t)size, 0) { u16(0, 2); }
    // The shifts give big-endian order on any machine. Offsets are not checked against the size,
    // so a layout's bytes must cover its last field.
    void u16(int at, unsigned v) {
        b[(std::size_t)at] = (unsigned char)(v >> 8);
        b[(std::size_t)at + 1] = (unsigned char)v;
    }
    void u32(int at, std::uint32_t v) {
        u16(at, v >> 16);
        u16(at + 2, v & 0xFFFF);
    }
    // Narrows to single precision and copies the bit pattern, so 360.0 is stored as 43 B4 00 00.
    void f32(int at, double v) {
        float f = (float)v;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(at, bits);
    }
};

// All that is held between the calls that build one VR movie. Tracks and media are reached through
// movie and are not disposed on their own; the containers are owned here until containers_free.
struct QtvrPano {
    QtfMovie *movie;
    QtfTrack *qtvr_track, *pano_track;
    QtfMedia *qtvr_media, *pano_media;
    QtfAtomContainer *world;
    QtfAtom node_parent;
    std::vector<QtfAtomContainer *> nodes; // node n uses entry n - 1
    QtfAtom hotspot_parent;
    // The node whose 'hspa' atom is hotspot_parent, or 0 when none is open.
    int hotspot_node;
    bool written;
};
QtvrPano vr;

// Lets each step end in "return fail()": the frames movie is aborted and the caller gets 0.
int fail() {
    qt_movie_abort();
    return 0;
}

// May run again at any time, since it leaves an empty list and a null world. After
// qtvr_world_write the list holds null entries, and these too are passed to qtf_atoms_dispose.
void containers_free() {
    for (QtfAtomContainer *c : vr.nodes)
        qtf_atoms_dispose(c);
    vr.nodes.clear();
    qtf_atoms_dispose(vr.world);
    vr.world = nullptr;
    vr.node_parent = vr.hotspot_parent = -1;
    vr.hotspot_node = 0;
}

// Nodes count from 1, so with three nodes 1 to 3 pass and 0 and 4 do not. Null entries fail too,
// which shuts out node writes once qtvr_world_write has freed the containers.
bool node_valid(int node) { return node >= 1 && node <= (int)vr.nodes.size() && vr.nodes[node - 1]; }

// Adds a 'vrsg' of text under parent: 1 with its identifier in *id (0 for an empty text).
int string_atom_add(QtfAtomContainer *c, QtfAtom parent, const char *text, std::int32_t *id) {
    *id = 0;
    if (!text || !text[0])
        return 1;
    // The atom is inserted with identifier 0 and the real one is read back, because the caller
    // stores that number in its own data. A string must therefore go in before the atom that names
    // it.
    QtvrBytes d = qtvr_vrsg_data(text);
    QtfAtom atom;
    if (!qtf_atom_insert(c, parent, qtf_code("vrsg"), 0, 0, d.data(), d.size(), &atom))
        return 0;
    *id = qtf_atom_id(c, atom);
    return 1;
}

// The array parameter accepts only literals of four characters, so a mistyped atom code of another
// length does not compile. Empty data makes an atom that serves as a parent.
int insert(QtfAtomContainer *c, QtfAtom parent, const char (&type)[5], std::int32_t id, int index,
           const QtvrBytes &d, QtfAtom *atom = nullptr) {
    return qtf_atom_insert(c, parent, qtf_code(type), id, index, d.data(), d.size(), atom);
}

int world_atoms_write(const char *name) {
    return qtvr_world_atoms_add(vr.world, name) &&
           insert(vr.world, qtf_atom_root, "vrnp", 1, 1, QtvrBytes{}, &vr.node_parent);
}

} // namespace

// The name comes first because 'vrsc' stores its identifier, and 'imgp' comes before the two
// 'impn' atoms that hang under it. The chain stops at the first failure and leaves the atoms
// already added in the container.
int qtvr_world_atoms_add(QtfAtomContainer *world, const char *name) {
    std::int32_t name_atom;
    QtfAtom imaging;
    return string_atom_add(world, qtf_atom_root, name, &name_atom) &&
           insert(world, qtf_atom_root, "vrsc", 1, 1, qtvr_vrsc_data(name_atom)) &&
           insert(world, qtf_atom_root, "imgp", 1, 1, QtvrBytes{}, &imaging) &&
           insert(world, imaging, "impn", 0, 0, qtvr_impn_data(2, 0x100, 1)) &&
           insert(world, imaging, "impn", 0, 0, qtvr_impn_data(1, 0x300, 0));
}

// Enters one node in two places: its number and type in the shared world, and its name and header
// in its own container c. The same node_type goes into 'nloc' and 'ndhd', so the two cannot
// disagree.
int qtvr_node_atoms_add(QtfAtomContainer *world, int node_parent, QtfAtomContainer *c, const char *name, int node,
                        std::uint32_t node_type) {
    QtfAtom id_atom;
    std::int32_t name_atom;
    return insert(world, node_parent, "vrni", node, 0, QtvrBytes{}, &id_atom) &&
           insert(world, id_atom, "nloc", 1, 1, qtvr_nloc_data(node_type)) &&
           string_atom_add(c, qtf_atom_root, name, &name_atom) &&
           insert(c, qtf_atom_root, "ndhd", 1, 1, qtvr_ndhd_data(node_type, node, name_atom));
}

// Puts a 16-byte header before extra, and the size field counts both: 40 extra bytes give 56. The
// size overwrites the version that Block wrote, as this is not an atom.
QtvrBytes qtvr_sample_description(std::uint32_t format, const QtvrBytes &extra) {
    Block d((int)(sample_description_bytes + extra.size()));
    d.u32(0, (std::uint32_t)d.b.size());
    d.u32(4, format);
    d.u32(8, 0);
    d.u16(12, 0);
    d.u16(14, 1);
    std::copy(extra.begin(), extra.end(), d.b.begin() + (std::ptrdiff_t)sample_description_bytes);
    return d.b;
}

namespace {

// Each sample lasts one node's time. start may be null when the caller does not need the sample's
// place in the media; a description index of 0 is a failure.
int sample_add(QtfMedia *media, const QtvrBytes &desc, const QtvrBytes &data, std::int64_t *start) {
    int index = qtf_media_add_description(media, desc.data(), desc.size());
    return index && qtf_media_add_sample(media, data.data(), data.size(), vr_time_scale, index, start);
}

// Null parts count as empty, and a slash is added only where one is lacking: "a" and "b" give
// "a/b", while an empty folder gives the name alone.
std::string join(const char *folder, const char *name) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + (name ? name : "");
}

} // namespace

// ---- atom data ----

double qtvr_half_angle(int width, int height) {
    // The picture lies on its side: height runs round the full circle and width spans the tilt.
    // The radius is height / (2 pi), so the half angle is atan(width * pi / height). A picture of
    // 768 by 3072 gives atan(0.785), about 38.1 degrees. height must not be zero.
    return std::atan((double)width * half_angle_pi / (double)height) * degrees_a_radian;
}

// text must not be null. The length field has 16 bits, so longer text is cut at 65535 bytes.
QtvrBytes qtvr_vrsg_data(const char *text) {
    std::size_t n = std::strlen(text);
    if (n > 0xFFFF)
        n = 0xFFFF;
    // Four bytes of header, the text and a closing zero that the length does not count: "Hall"
    // takes 9 bytes with length 4.
    Block d((int)n + 5);
    d.u16(0, 1); // string usage
    d.u16(2, (unsigned)n);
    std::memcpy(d.b.data() + 4, text, n);
    return d.b;
}

// The default node is fixed at 1, so the first node is where the movie opens. name_atom is 0 when
// the movie has no name.
QtvrBytes qtvr_vrsc_data(std::int32_t name_atom) {
    Block d(VrscLayout::bytes);
    d.u32(VrscLayout::name_atom, (std::uint32_t)name_atom);
    d.u32(VrscLayout::default_node, 1);
    d.u32(VrscLayout::flags, 0);
    return d.b;
}

QtvrBytes qtvr_impn_data(std::int32_t mode, std::int32_t quality, std::int32_t direct_draw) {
    Block d(ImpnLayout::bytes);
    d.u32(ImpnLayout::mode, (std::uint32_t)mode);
    d.u32(ImpnLayout::valid, 7);
    d.u32(ImpnLayout::correction, 2);
    d.u32(ImpnLayout::quality, (std::uint32_t)quality);
    d.u32(ImpnLayout::direct_draw, (std::uint32_t)direct_draw);
    return d.b;
}

QtvrBytes qtvr_nloc_data(std::uint32_t node_type) {
    Block d(NlocLayout::bytes);
    d.u32(NlocLayout::type, node_type);
    return d.b;
}

// name_atom must be the identifier of a 'vrsg' in the same container as this header, or 0 for
// none.
QtvrBytes qtvr_ndhd_data(std::uint32_t node_type, std::int32_t node, std::int32_t name_atom) {
    Block d(NdhdLayout::bytes);
    d.u32(NdhdLayout::type, node_type);
    d.u32(NdhdLayout::node, (std::uint32_t)node);
    d.u32(NdhdLayout::name_atom, (std::uint32_t)name_atom);
    d.u32(NdhdLayout::comment, 0);
    return d.b;
}

// The type is fixed as 'link', so every hot spot written here needs the 'link' atom that
// qtvr_node_hotspots_write adds beside it.
QtvrBytes qtvr_hsin_data(std::int32_t name_atom, double best_pan, double best_tilt, double best_fov,
                         const std::int16_t rect[4]) {
    Block d(HsinLayout::bytes);
    d.u32(HsinLayout::type, qtf_code("link"));
    d.u32(HsinLayout::name_atom, (std::uint32_t)name_atom);
    d.f32(HsinLayout::best_pan, best_pan);
    d.f32(HsinLayout::best_tilt, best_tilt);
    d.f32(HsinLayout::best_fov, best_fov);
    // The four values keep the caller's order, at offsets 48, 50, 52 and 54; a negative one is
    // stored in two's complement, -1 as FF FF.
    for (int i = 0; i < 4; ++i)
        d.u16(HsinLayout::rect + 2 * i, (unsigned)(std::uint16_t)rect[i]);
    return d.b;
}

// target is the number of the node to jump to, and the angles are the view on arrival there.
QtvrBytes qtvr_link_data(std::int32_t target, double pan, double tilt, double fov) {
    Block d(LinkLayout::bytes);
    d.u32(LinkLayout::target, (std::uint32_t)target);
    d.u32(LinkLayout::to_flags, 7); // pan, tilt and field of view given
    d.f32(LinkLayout::to_pan, pan);
    d.f32(LinkLayout::to_tilt, tilt);
    d.f32(LinkLayout::to_fov, fov);
    return d.b;
}

// Pan covers the full circle, and the tilt limits follow from the picture's proportions through
// qtvr_half_angle. For 768 by 3072 tilt runs from about -38.1 to 38.1 degrees, and the widest
// field of view is about 76.3.
QtvrBytes qtvr_pdat_data(double pan, double tilt, double percent, int width, int height, int node) {
    double t = qtvr_half_angle(width, height);
    Block d(PdatLayout::bytes);
    // A reference number, not a track number: qtvr_tracks_link adds one 'imgt' reference a node,
    // so node n finds its own as the nth.
    d.u32(PdatLayout::image_ref, (std::uint32_t)node);
    d.u32(PdatLayout::hotspot_ref, (std::uint32_t)node);
    d.f32(PdatLayout::min_pan, 0.0);
    d.f32(PdatLayout::max_pan, 360.0);
    d.f32(PdatLayout::min_tilt, -t);
    d.f32(PdatLayout::max_tilt, t);
    d.f32(PdatLayout::min_fov, 0.0);
    d.f32(PdatLayout::max_fov, 2 * t);
    d.f32(PdatLayout::pan, pan);
    d.f32(PdatLayout::tilt, tilt);
    // percent is a share of the widest field of view, and 0 stands for 80. With a widest view of
    // 76.3 degrees, 0 gives about 61.0 and 50 gives about 38.1.
    d.f32(PdatLayout::fov, percent == 0 ? 2 * t * 0.8 : 2 * t * percent * 0.01);
    d.u32(PdatLayout::width, (std::uint32_t)width);
    d.u32(PdatLayout::height, (std::uint32_t)height);
    d.u16(PdatLayout::frames, 1);
    d.u16(PdatLayout::frames + 2, tiles_a_node);
    d.u32(PdatLayout::hot_width, (std::uint32_t)width);
    d.u32(PdatLayout::hot_height, (std::uint32_t)height);
    d.u16(PdatLayout::hot_frames, 1);
    d.u16(PdatLayout::hot_frames + 2, tiles_a_node);
    return d.b;
}

// Wraps the 'pdat' in a container of its own, which is disposed on either outcome. An empty result
// means that the atom could not be inserted.
QtvrBytes qtvr_pano_sample_bytes(double pan, double tilt, double percent, int width, int height, int node) {
    QtfAtomContainer *c = qtf_atoms_new();
    QtvrBytes bytes;
    if (insert(c, qtf_atom_root, "pdat", 1, 1, qtvr_pdat_data(pan, tilt, percent, width, height, node)))
        bytes = qtf_atoms_bytes(c);
    qtf_atoms_dispose(c);
    return bytes;
}

// ---- the road ----

int qt_vr_movie_create(const char *name, int volume, const char *folder, std::int32_t width,
                       std::int32_t height) {
    // Drops what an earlier movie left and sets the atom parents to none before anything can fail.
    qtvr_pano_release();
    if (!name || !name[0])
        return fail();
    if (folder && folder[0])
        dirs_chdir(volume, folder);
    vr.movie = qtf_movie_create(join(folder, name).c_str(), vr_time_scale);
    if (!vr.movie)
        return fail();
    // Each step runs only if the one before it succeeded, and a null passes down the chain, so the
    // single test of pano_media covers all four.
    vr.qtvr_track = qtf_track_new(vr.movie, width, height, 0);
    vr.qtvr_media = vr.qtvr_track ? qtf_media_new(vr.qtvr_track, qtf_code("qtvr"), vr_time_scale) : nullptr;
    vr.pano_track = vr.qtvr_media ? qtf_track_new(vr.movie, width, height, 0) : nullptr;
    vr.pano_media = vr.pano_track ? qtf_media_new(vr.pano_track, qtf_code("pano"), vr_time_scale) : nullptr;
    if (!vr.pano_media)
        return fail();
    vr.world = qtf_atoms_new();
    return world_atoms_write(name) ? 1 : fail();
}

// Needs the movie from qt_vr_movie_create and accepts 1 to 65535 nodes. The count set here later
// fixes the length of the tile tracks and the number of references.
int qtvr_nodes_alloc(int count) {
    if (!vr.movie || count < 1 || count > 0xFFFF)
        return fail();
    vr.nodes.assign((std::size_t)count, nullptr);
    for (QtfAtomContainer *&c : vr.nodes)
        c = qtf_atoms_new();
    return 1;
}

// Must come after qtvr_nodes_alloc and before qtvr_world_write, which turns the containers into
// samples and frees them.
int qtvr_node_info_write(const char *name, int node, std::uint32_t node_type) {
    if (!vr.world || !node_valid(node))
        return fail();
    return qtvr_node_atoms_add(vr.world, vr.node_parent, vr.nodes[(std::size_t)node - 1], name, node, node_type)
               ? 1
               : fail();
}

// Opens the parent atom for the hot spots of one node. There is only one such parent at a time, so
// finish a node's hot spots before opening the next node's.
int qtvr_hotspot_atom_write(int node) {
    if (!node_valid(node))
        return fail();
    if (!insert(vr.nodes[(std::size_t)node - 1], qtf_atom_root, "hspa", 1, 1, QtvrBytes{}, &vr.hotspot_parent))
        return fail();
    vr.hotspot_node = node;
    return 1;
}

int qtvr_node_hotspots_write(int node, int hotspot, const char *target_name, const std::int16_t rect[4],
                             int target, double best_pan, double best_tilt, double best_fov,
                             double target_pan, double target_tilt, double target_fov) {
    // Rejects a hot spot for any node but the one opened last, since its atoms would land under
    // another node's parent. The number serves as the atom's identifier and starts at 1.
    if (!node_valid(node) || node != vr.hotspot_node || hotspot < 1 || !rect)
        return fail();
    QtfAtomContainer *c = vr.nodes[(std::size_t)node - 1];
    QtfAtom hots;
    std::int32_t name_atom;
    int ok = insert(c, vr.hotspot_parent, "hots", hotspot, 0, QtvrBytes{}, &hots) &&
             string_atom_add(c, hots, target_name, &name_atom) &&
             insert(c, hots, "hsin", 1, 0, qtvr_hsin_data(name_atom, best_pan, best_tilt, best_fov, rect)) &&
             insert(c, hots, "link", 1, 0, qtvr_link_data(target, target_pan, target_tilt, target_fov));
    return ok ? 1 : fail();
}

// Adds one sample lasting one node's time, so it has to be called once for each node, in node
// order, to keep the 'pano' track in step with the 'qtvr' track.
int qtvr_pano_sample_write(double pan, double tilt, double percent, int width, int height, int node) {
    if (!vr.pano_media || !node_valid(node) || width < 1 || height < 1)
        return fail();
    QtvrBytes sample = qtvr_pano_sample_bytes(pan, tilt, percent, width, height, node);
    // The place of the new sample in the media, which lets the edit below cover this sample alone.
    std::int64_t start;
    if (sample.empty() || !sample_add(vr.pano_media, qtvr_sample_description(qtf_code("pano"), {}), sample, &start) ||
        !qtf_track_insert_media(vr.pano_track, -1, start, vr_time_scale, rate_one))
        return fail();
    return 1;
}

// Turns the collected atoms into the 'qtvr' track: one sample a node, all with the same
// description that carries the world. Node information and hot spots must be complete, and the
// frames movie must still be open for the linking at the end.
int qtvr_world_write() {
    if (!vr.world || vr.nodes.empty())
        return fail();
    QtvrBytes desc = qtvr_sample_description(qtf_code("qtvr"), qtf_atoms_bytes(vr.world));
    bool ok = true;
    for (QtfAtomContainer *c : vr.nodes)
        ok = ok && sample_add(vr.qtvr_media, desc, qtf_atoms_bytes(c), nullptr);
    // Read before containers_free empties the list.
    int count = (int)vr.nodes.size();
    containers_free();
    vr.nodes.assign((std::size_t)count, nullptr); // the count stays for the links
    // One edit covers all the samples from media time 0; three nodes make 3 * 7200 = 21600 units.
    if (!ok || !qtf_track_insert_media(vr.qtvr_track, -1, 0, qtf_media_duration(vr.qtvr_media), rate_one))
        return fail();
    // Plain 0, because qtvr_tracks_link has already called fail.
    if (!qtvr_tracks_link())
        return 0;
    static const unsigned char controller[4] = {'q', 't', 'v', 'r'};
    return qtf_movie_set_user_data(vr.movie, qtf_code("ctyp"), controller, 4) ? 1 : fail();
}

// Copies a track of the frames movie into the VR movie. A null answer has not aborted anything, so
// the caller must call fail. Only a disabled copy is stretched: with three nodes it then lasts
// 21600 units.
QtfTrack *qtvr_track_copy(QtfTrack *source, int enabled) {
    QtfTrack *t = qtf_track_copy(vr.movie, source);
    if (!t)
        return nullptr;
    qtf_track_set_enabled(t, enabled);
    // The tiles span exactly the 'qtvr' track: one node's time a node.
    if (!enabled && !qtf_track_scale(t, (std::int64_t)vr.nodes.size() * vr_time_scale))
        return nullptr;
    return t;
}

// The picture track is required and the hot-spot track optional. The 'qtvr' track refers to the
// 'pano' track, which refers to the tile tracks.
int qtvr_tracks_link() {
    QtfTrack *picture = qt_movie_track(1) ? qtvr_track_copy(qt_movie_track(1), 0) : nullptr;
    if (!picture)
        return fail();
    QtfTrack *hotspots = nullptr;
    if (qt_movie_track(2) && !(hotspots = qtvr_track_copy(qt_movie_track(2), 0)))
        return fail();
    if (!qtf_track_add_reference(vr.qtvr_track, qtf_code("pano"), vr.pano_track, nullptr))
        return fail();
    // The same track is referred to once for each node: three nodes give three 'imgt' references
    // to one picture track, so that the node number in each 'pdat' is a valid index.
    for (std::size_t n = 0; n < vr.nodes.size(); ++n)
        if (!qtf_track_add_reference(vr.pano_track, qtf_code("imgt"), picture, nullptr) ||
            (hotspots && !qtf_track_add_reference(vr.pano_track, qtf_code("hott"), hotspots, nullptr)))
            return fail();
    return 1;
}

// Writes a movie at most once; a second call fails. The frames movie may be discarded only after
// this, as its samples are read here.
int qtvr_movie_finish() {
    if (!vr.movie || vr.written)
        return fail();
    // The layer copies the tile samples in and renames over the final name; any failure is one.
    if (!qtf_movie_write(vr.movie))
        return fail();
    vr.written = true;
    return 1;
}

// The work is done by qtvr_pano_release alone, and the answer is 1 in every case.
int qtvr_temp_movie_delete() {
    qtvr_pano_release();
    return 1;
}

// May be called with no movie open and more than once. The reset also clears the track and media
// pointers, which are of no use once the movie is disposed.
void qtvr_pano_release() {
    containers_free();
    qtf_movie_dispose(vr.movie);
    vr = QtvrPano{};
    // The reset sets both parents to 0, so the "none" value has to be put back.
    vr.node_parent = vr.hotspot_parent = -1;
}

// Still gives the count after qtvr_world_write, which keeps null entries for it; 0 before
// qtvr_nodes_alloc and after a release.
int qtvr_node_count() { return (int)vr.nodes.size(); }
