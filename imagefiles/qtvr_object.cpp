// The QuickTime VR object movie (see qtvr_object.h): the frames movie of the orbit under a free
// temporary name, never written; a VR movie on the final name with a 'qtvr' track (the node's
// container, the world in its description), an 'obje' track (the 'obji' sample) and a copy of
// the frames' video track, written whole by the file layer and renamed into place; then the
// frames movie disposed. State: the writer's (qtvr_writer.h).
#include "imagefiles/qtvr_object.h"

#include "imagefiles/qtvr_pano.h"
#include "imagefiles/qtvr_writer.h"
#include "platform/qtatoms.h"
#include "platform/qtfile.h"

namespace {

// Passed both to the frames movie and to the VR movie, so a duration read from the frames' track
// holds unchanged in the VR tracks.
constexpr std::int32_t object_time_scale = 600;
constexpr std::int32_t rate_one = 0x10000;

// Turns a failed layer call into the exception that qtvr_object_movie_build catches, so the
// helpers below need no clean-up of what is already stored in the writer.
void check(bool ok) {
    if (!ok)
        throw QtException{qtvr_vr_error};
}

// Description index 0 counts as failure and stops before a sample is added. The duration is
// narrowed to 32 bits.
int sample_add(QtfMedia *media, const std::vector<unsigned char> &desc, const std::vector<unsigned char> &data,
               std::int64_t duration) {
    int index = qtf_media_add_description(media, desc.data(), desc.size());
    return index && qtf_media_add_sample(media, data.data(), data.size(), (std::int32_t)duration, index, nullptr);
}

// Every handle goes straight into the shared writer instead of a local, because a check may throw
// halfway. The shift by 16 gives the track sizes as 16.16 fixed point: 320 becomes 0x01400000. The
// 'vrnp' atom is kept in node_parent, under which the node is entered later.
void vr_movie_create(const std::string &path, const char *name, int width, int height) {
    QtvrWriter &w = qtvr_writer;
    w.vr_movie = qtf_movie_create(path.c_str(), object_time_scale);
    check(w.vr_movie != nullptr);
    w.qtvr_track = qtf_track_new(w.vr_movie, width << 16, height << 16, 0);
    check(w.qtvr_track && (w.qtvr_media = qtf_media_new(w.qtvr_track, qtf_code("qtvr"), object_time_scale)));
    w.obje_track = qtf_track_new(w.vr_movie, width << 16, height << 16, 0);
    check(w.obje_track && (w.obje_media = qtf_media_new(w.obje_track, qtf_code("obje"), object_time_scale)));
    w.world = qtf_atoms_new();
    w.node = qtf_atoms_new();
    check(qtf_atom_insert(w.world, qtf_atom_root, qtf_code("vrnp"), 1, 1, nullptr, 0, &w.node_parent) &&
          qtvr_world_atoms_add(w.world, name));
}

// view_duration goes into the 'obji' data, while object_duration is the length of the single
// sample that spans all the views.
void object_sample_write(std::int64_t view_duration, std::int64_t object_duration, const QtvrObjectNode &n) {
    QtvrWriter &w = qtvr_writer;
    std::vector<unsigned char> obji = qtvr_obji_data((std::int32_t)view_duration, n);
    QtfAtomContainer *c = qtf_atoms_new();
    bool ok = qtf_atom_insert(c, qtf_atom_root, qtf_code("obji"), 1, 1, obji.data(), obji.size(), nullptr);
    std::vector<unsigned char> bytes = qtf_atoms_bytes(c);
    // The container is local, so it is disposed before the check, which may throw.
    qtf_atoms_dispose(c);
    check(ok && sample_add(w.obje_media, qtvr_sample_description(qtf_code("obje"), {}), bytes, object_duration) &&
          qtf_track_insert_media(w.obje_track, -1, 0, object_duration, rate_one));
}

// Freezes both containers into bytes, the world as the tail of the sample description and the node
// as the sample itself. Atoms added after this call would be lost, so the node's atoms must
// already be in.
void node_sample_write(std::int64_t duration) {
    QtvrWriter &w = qtvr_writer;
    std::vector<unsigned char> desc = qtvr_sample_description(qtf_code("qtvr"), qtf_atoms_bytes(w.world));
    check(sample_add(w.qtvr_media, desc, qtf_atoms_bytes(w.node), duration) &&
          qtf_track_insert_media(w.qtvr_track, -1, 0, duration, rate_one));
    qtf_atoms_dispose(w.world);
    qtf_atoms_dispose(w.node);
    // Nulled so that the later release does not meet containers that are already disposed.
    w.world = w.node = nullptr;
}

// Builds the chain by which the movie is read: the 'qtvr' track refers to the 'obje' track, which
// refers to the pictures. The frames movie must still be open, since its first track is the source
// of the copy.
void frames_link() {
    QtvrWriter &w = qtvr_writer;
    QtfTrack *frames = qtf_track_copy(w.vr_movie, qt_movie_track(1));
    check(frames != nullptr);
    qtf_track_set_enabled(frames, 1);
    check(qtf_track_add_reference(w.qtvr_track, qtf_code("obje"), w.obje_track, nullptr) &&
          qtf_track_add_reference(w.obje_track, qtf_code("imgt"), frames, nullptr));
    static const unsigned char controller[4] = {'q', 't', 'v', 'r'};
    // The 'ctyp' user data makes QuickTime play the movie with its VR controller.
    check(qtf_movie_set_user_data(w.vr_movie, qtf_code("ctyp"), controller, 4));
}

} // namespace

int qtvr_object_movie_build(const char *name, const char *folder, int width, int height, int count,
                            const QtvrObjectCodec &codec, const QtvrFrameProvider &frames,
                            const QtvrProgress &progress, const QtvrNodeCallback &node) {
    QtvrWriter &w = qtvr_writer;
    w.frame_source = frames;
    w.progress = progress;
    w.object_parameters = node;
    try {
        std::string final_path = qtvr_writer_file_spec(name, folder);
        std::string frames_path = qtvr_writer_file_spec(qtvr_writer_temp_name(folder).c_str(), folder);
        qtvr_writer_frames_begin(frames_path, width, height, object_time_scale, codec);
        qtvr_writer_frames_feed(count);
        qtvr_writer_frames_end(count);
        // With 36 frames the object lasts 36 units, which is 36/600 of a second.
        std::int64_t view_duration = 1, object_duration = count; // each frame lasts 1
        vr_movie_create(final_path, name, width, height);
        // Zeroed first, so that without a callback the node has an empty name and zero angles.
        QtvrObjectNode n = {};
        if (node)
            node(&n);
        // Must come before node_sample_write, which serialises and disposes both containers.
        check(qtvr_node_atoms_add(w.world, w.node_parent, w.node, n.name, 1, qtf_code("obje")));
        object_sample_write(view_duration, object_duration, n);
        node_sample_write(qtf_track_duration(qt_movie_track(1)));
        frames_link();
        // The frames' samples are copied in; the file is renamed into place only when whole.
        check(qtf_movie_write(w.vr_movie));
        qtf_movie_dispose(w.vr_movie);
        w.vr_movie = nullptr;
        // The frames movie goes only after the VR movie has been written, because its samples are
        // read during that write.
        qt_movie_discard();
        qtvr_writer_release();
        return 0;
    } catch (const QtException &e) {
        qtvr_writer_release();
        return e.code;
    }
}
