// A small reader of the QuickTime movies the tests write: the atom tree of the file (sizes
// checked against their parents), each track's header, edits, references, media type and scale,
// sample descriptions and samples, and the QuickTime atom containers of the VR samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qtvrtest {

using Bytes = std::vector<unsigned char>;

// Turns big-endian bytes into values a test can compare. Constructing a MovieFile loads the whole
// file, then walk steps over the atoms of a byte range and passes those that fit to leaf, which
// either calls walk again on the inside or stores fields in the current Track. The members sizes
// and is_tref_child carry state from one leaf call to later ones, so the order of atoms matters.
// Samples and descriptions are kept as raw bytes, and container_parse builds a tree of Atom from
// them on request. Both parsers report trouble as text, empty on success.
inline std::uint32_t be32(const unsigned char *p) {
    return (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3];
}
inline unsigned be16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }
// memcpy moves the bit pattern into the float without breaking the aliasing rules: bytes 43 34 00
// 00 (hex) give 180.0f.
inline float bef(const unsigned char *p) {
    std::uint32_t v = be32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Takes the highest byte first, so 0x70616E6F gives "pano", the letters in file order.
inline std::string code(std::uint32_t c) {
    std::string s;
    for (int i = 3; i >= 0; --i)
        s += (char)(c >> (8 * i));
    return s;
}

// A QuickTime atom of a container: type, id, children, data.
struct Atom {
    std::string type;
    std::uint32_t id = 0;
    unsigned child_count = 0;
    std::vector<Atom> children;
    // Filled only when child_count is 0; an atom with children leaves it empty.
    Bytes data;
    // nth counts from 0 among the children of type t alone, since && skips the decrement for the
    // others: nth = 1 gives the second match. The pointer leads into children, so it must not
    // outlive this Atom.
    const Atom *child(const std::string &t, int nth = 0) const {
        for (const Atom &a : children)
            if (a.type == t && nth-- == 0)
                return &a;
        return nullptr;
    }
    int count(const std::string &t) const {
        int n = 0;
        for (const Atom &a : children)
            n += a.type == t;
        return n;
    }
};

// Parses a container's bytes (12-byte header, then the root atom); "" or the reason.
inline std::string atom_parse(const unsigned char *p, std::size_t size, Atom *out) {
    if (size < 20)
        return "atom shorter than its header";
    std::uint32_t s = be32(p);
    // s includes the atom's own 20 header bytes. It may be smaller than size, because the bytes
    // after it belong to the next siblings.
    if (s < 20 || s > size)
        return "atom larger than its parent";
    out->type = code(be32(p + 4));
    out->id = be32(p + 8);
    out->child_count = be16(p + 14);
    std::size_t at = 20;
    for (unsigned i = 0; i < out->child_count; ++i) {
        Atom c;
        // A child may use only what is left of this atom. When child_count promises more children
        // than exist, s - at reaches 0 and the call fails on the 20-byte minimum.
        std::string e = atom_parse(p + at, s - at, &c);
        if (!e.empty())
            return e;
        // The recursive call has checked this size to lie between 20 and s - at, so at moves
        // forward and never passes s.
        at += be32(p + at);
        out->children.push_back(std::move(c));
    }
    if (out->child_count == 0)
        out->data.assign(p + 20, p + s);
    else if (at != s)
        return "children do not fill their parent";
    return "";
}
// from skips what stands before the container: 0 for a sample, 16 for a sample description.
inline std::string container_parse(const Bytes &b, std::size_t from, Atom *root) {
    if (b.size() < from + 12)
        return "container shorter than its header";
    return atom_parse(b.data() + from + 12, b.size() - from - 12, root);
}

struct Track {
    int id = 0, enabled = 0;
    std::int64_t duration = 0; // movie scale
    // Parallel lists, one entry in each per edit.
    std::vector<std::int64_t> edit_durations, edit_media_times;
    std::vector<std::string> references; // "type:id"
    std::string media_type;
    std::int64_t time_scale = 0, media_duration = 0;
    std::vector<Bytes> descriptions;
    std::vector<Bytes> samples;
};

struct MovieFile {
    std::string error;
    // Kept whole because the chunk offsets in 'stco' count from the start of the file, not from an
    // atom.
    Bytes file;
    std::int64_t time_scale = 0;
    std::vector<Track> tracks;
    std::string controller;

    explicit MovieFile(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        walk(0, file.size(), 0, nullptr);
    }

    const Track *track_of(const std::string &media) const {
        for (const Track &t : tracks)
            if (t.media_type == media)
                return &t;
        return nullptr;
    }
    // The node containers (the 'qtvr' samples) and the world (its description).
    int node_count() const {
        const Track *t = track_of("qtvr");
        return t ? (int)t->samples.size() : 0;
    }
    // n counts from 1. A number out of range gives an Atom with an empty type, a parse failure one
    // whose type is "error: " and the reason, so a test that looks for a child fails either way.
    Atom node(int n) const {
        Atom a;
        const Track *t = track_of("qtvr");
        if (t && n >= 1 && n <= (int)t->samples.size()) {
            std::string e = container_parse(t->samples[(std::size_t)n - 1], 0, &a);
            if (!e.empty())
                a.type = "error: " + e;
        }
        return a;
    }
    // The stored description begins with its own size field; its first 16 bytes come before the
    // container.
    Atom world() const {
        Atom a;
        const Track *t = track_of("qtvr");
        if (t && !t->descriptions.empty()) {
            std::string e = container_parse(t->descriptions[0], 16, &a);
            if (!e.empty())
                a.type = "error: " + e;
        }
        return a;
    }
    Atom pano(int n) const {
        Atom a;
        const Track *t = track_of("pano");
        if (t && n >= 1 && n <= (int)t->samples.size())
            container_parse(t->samples[(std::size_t)n - 1], 0, &a);
        return a;
    }
    int hotspot_count(int n) const {
        Atom a = node(n);
        const Atom *h = a.child("hspa");
        return h ? h->count("hots") : 0;
    }

  private:
    static bool container(const std::string &t) {
        return t == "moov" || t == "trak" || t == "edts" || t == "mdia" || t == "minf" || t == "stbl" ||
               t == "tref" || t == "udta" || t == "dinf";
    }
    // Stops at the first error, so the text in error names the earliest fault met. Fewer than 8
    // bytes left at the end of a range are passed over.
    void walk(std::size_t from, std::size_t to, int depth, Track *track) {
        std::size_t at = from;
        while (at + 8 <= to && error.empty()) {
            std::uint64_t size = be32(&file[at]);
            std::string type = code(be32(&file[at + 4]));
            std::size_t head = 8;
            // A size field of 1 means that the real size follows the type as 64 bits, which makes
            // the header 16 bytes long.
            if (size == 1 && at + 16 <= to) {
                size = (std::uint64_t)be32(&file[at + 8]) << 32 | be32(&file[at + 12]);
                head = 16;
            }
            if (size < head || at + size > to) {
                error = "atom '" + type + "' at " + std::to_string(at) + " larger than its parent";
                return;
            }
            leaf(type, at + head, at + size, depth, track);
            at += size;
        }
    }
    void leaf(const std::string &type, std::size_t b, std::size_t e, int depth, Track *track) {
        const unsigned char *p = &file[b];
        std::size_t n = e - b;
        if (type == "trak") {
            tracks.emplace_back();
            walk(b, e, depth + 1, &tracks.back());
            return;
        }
        // Must come before the tests on type: inside 'tref' the type is the kind of reference and
        // the data a list of track ids. An 'obje' atom holding the id 2 becomes "obje:2".
        if (track && depth >= 2 && track->references.size() < 1000 && is_tref_child) {
            for (std::size_t k = 0; k + 4 <= n; k += 4)
                track->references.push_back(type + ":" + std::to_string(be32(p + k)));
            return;
        }
        if (type == "tref") {
            is_tref_child = true;
            walk(b, e, depth + 1, track);
            is_tref_child = false;
            return;
        }
        if (container(type)) {
            walk(b, e, depth + 1, track);
            return;
        }
        if (type == "mvhd" && n >= 16)
            time_scale = be32(p + 12);
        else if (type == "ctyp" && n >= 4)
            controller = std::string((const char *)p, 4);
        else if (!track)
            return;
        else if (type == "tkhd" && n >= 24) {
            track->enabled = (be32(p) & 1) != 0;
            track->id = (int)be32(p + 12);
            track->duration = be32(p + 20);
        } else if (type == "elst" && n >= 8) {
            for (std::uint32_t i = 0; i < be32(p + 4) && 8 + 12 * (i + 1) <= n; ++i) {
                track->edit_durations.push_back(be32(p + 8 + 12 * i));
                // Read as signed, so the -1 that marks an empty edit stays -1 instead of
                // 4294967295.
                track->edit_media_times.push_back((std::int32_t)be32(p + 12 + 12 * i));
            }
        } else if (type == "mdhd" && n >= 20) {
            track->time_scale = be32(p + 12);
            track->media_duration = be32(p + 16);
        } else if (type == "hdlr" && n >= 12 && code(be32(p + 4)) == "mhlr")
            track->media_type = code(be32(p + 8));
        else if (type == "stsd" && n >= 8) {
            std::size_t at = 8;
            for (std::uint32_t i = 0; i < be32(p + 4) && at + 4 <= n; ++i) {
                std::uint32_t s = be32(p + at);
                // Each description must fit in what is left of 'stsd'; the minimum of 16 also
                // keeps at moving forward.
                if (s < 16 || at + s > n) {
                    error = "sample description larger than 'stsd'";
                    return;
                }
                track->descriptions.emplace_back(p + at, p + at + s);
                at += s;
            }
        } else if (type == "stsz" && n >= 12) {
            // Replaces the sizes of the previous track, so a track's 'stsz' has to come before its
            // 'stco'.
            sizes.assign(be32(p + 8), 0);
            for (std::size_t i = 0; i < sizes.size() && 12 + 4 * (i + 1) <= n; ++i)
                sizes[i] = be32(p + 12 + 4 * i);
        } else if (type == "stco" && n >= 8) {
            // One sample a chunk, as our writer stores them.
            for (std::uint32_t i = 0; i < be32(p + 4) && 8 + 4 * (i + 1) <= n && i < sizes.size(); ++i) {
                std::uint32_t o = be32(p + 8 + 4 * i);
                // The sum is made in 64 bits, so a large offset cannot wrap round and pass the
                // test.
                if ((std::uint64_t)o + sizes[i] > file.size()) {
                    error = "sample past the end of the file";
                    return;
                }
                track->samples.emplace_back(file.begin() + o, file.begin() + o + sizes[i]);
            }
        }
    }
    std::vector<std::uint32_t> sizes;
    bool is_tref_child = false;
};

} // namespace qtvrtest
