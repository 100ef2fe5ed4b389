// The VUri format record and its writers (see fmt_vuri.h). The writers write straight to the
// descriptor: every row record is four writes, the directories a few hundred small ones.
#include "imagefiles/fmt_vuri.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "animation/animation.h"
#include "core/fastmath.h"
#include "core/rand15.h"
#include "editors/camera_table.h"
#include "materials/material_table.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "scene/geometry.h"

// The starting values belong together: with far 1 the scale is 4294967294 / 1, so vuri_depth_word
// gives usable words even before a set-up has published a range.
VUriDepthRange vuri_depth_range = {1.0, 1.0, 4294967294.0};

// Maps an image-space depth to an integer that grows with distance. With the starting range, a z
// of -0.5 becomes 0.5 and then 0.5 x 4294967294 = 2147483647. The largest result is 4294967294,
// which keeps 0xFFFFFFFF free for the background.
std::uint32_t vuri_depth_word(double image_z) {
    double z = std::fabs(vuri_depth_range.cot * image_z);
    // The test is negated so that a NaN, which fails every comparison, also ends at the far
    // distance.
    if (!(z < vuri_depth_range.far))
        z = vuri_depth_range.far;
    double word = z * vuri_depth_range.scale;
    // Catches a negative or NaN product, which could come from an odd range; converting such a
    // value to an unsigned integer would be undefined.
    if (!(word >= 0.0))
        return 0;
    // The comparison comes before the cast because a double beyond the 32-bit range must not be
    // converted.
    return word >= 4294967294.0 ? 4294967294u : (std::uint32_t)word;
}

namespace qn_TIFF {
// The text is copied into a string at once, because a later strerror call may overwrite the C
// library's buffer.
qn_Error::qn_Error(int error_number) : errno_(error_number), text_(std::strerror(error_number)) {}
} // namespace qn_TIFF

namespace {

constexpr std::uint16_t tiff_ascii = 2, tiff_short = 3, tiff_long = 4, tiff_rational = 5;
constexpr const char *vuri_software = "Tessarine Render";

// The callers set errno to 0 before their system call, so a value left by an earlier call is not
// reported; EIO stands in when the call gave no reason.
[[noreturn]] void fail() { throw qn_TIFF::qn_Error(errno ? errno : EIO); }

// Adding 3 and clearing the two low bits leaves multiples of 4 alone: 44 gives 47 and then 44,
// while 45 gives 48.
std::uint32_t round_up4(std::uint32_t n) { return (n + 3u) & ~3u; }

} // namespace

// ---- TiffStripWriter ----

TiffStripWriter::~TiffStripWriter() {
    // Ends a file that was opened but never finished. The exception is swallowed because one that
    // leaves a destructor terminates the program.
    if (!finished_) {
        try {
            TiffStripWriter::finish();
        } catch (const qn_TIFF::qn_Error &) {
        }
    }
    // A finish that ran through has already set descriptor_ to -1, so this closes the writer's own
    // file only after a finish that threw.
    if (own_descriptor_ && descriptor_ > 0)
        ::close(descriptor_);
    delete[] colour_row_;
}

void TiffStripWriter::open(const char *path, int descriptor, int width, int height, const char *software) {
    // A descriptor passed in stays the property of the caller: own_descriptor_ is false, and
    // neither end_header nor the destructor closes it.
    if (descriptor > 0) {
        descriptor_ = descriptor;
        own_descriptor_ = false;
    } else {
        errno = 0;
        descriptor_ = path ? ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666) : -1;
        if (descriptor_ < 0)
            fail();
        own_descriptor_ = true;
    }
    width_ = width;
    height_ = height;
    set_software(software);
    // This is the plain layout, colour only. A width of 5 gives 15 colour bytes and a padded row
    // of 16. VUriWriter::layout_rows replaces these sizes afterwards.
    colour_row_bytes_ = 3u * (std::uint32_t)width;
    colour_offset_in_row_ = 0;
    padded_row_size_ = round_up4(colour_row_bytes_);
    // At least one byte is allocated, and the buffer starts as zeros, so a pixel that is never set
    // is written black.
    colour_row_ = new std::uint8_t[colour_row_bytes_ ? colour_row_bytes_ : 1]();
    seek(0);
    // The 8-byte TIFF header: "II" for little-endian, the number 42 and the offset of the first
    // directory. That offset is not known yet, so it stays 0 until end_header fills it in.
    write_u8('I');
    write_u8('I');
    write_u16(42);
    write_u32(0);
    first_row_offset_ = 8;
}

// Writes at the current position and does not seek. The strip offsets are computed from the row
// number, so rows must follow each other directly after the header, with nothing written in
// between.
void TiffStripWriter::write_row() {
    static const std::uint8_t zeros[4] = {};
    write_bytes(colour_row_, colour_row_bytes_);
    write_bytes(zeros, padded_row_size_ - colour_row_bytes_);
}

// Returns only when all n bytes are written, and otherwise throws. A count of 0 makes no system
// call, which the row padding and the array writers' last flush rely on.
void TiffStripWriter::write_bytes(const void *bytes, std::size_t n) {
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        errno = 0;
        ssize_t done = ::write(descriptor_, p, n);
        if (done <= 0) {
            // A signal that interrupts the call before a byte is written is no failure; the same
            // bytes are tried again.
            if (done < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no error number, so one is supplied; looping on instead
            // might never end.
            if (done == 0 && errno == 0)
                errno = ENOSPC;
            fail();
        }
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        p += done;
        n -= (std::size_t)done;
    }
}

void TiffStripWriter::write_u8(std::uint8_t v) { write_bytes(&v, 1); }

// The bytes are split by shifts, so the file is little-endian whatever the byte order of the
// machine.
void TiffStripWriter::write_u16(std::uint16_t v) {
    std::uint8_t b[2] = {(std::uint8_t)v, (std::uint8_t)(v >> 8)};
    write_bytes(b, 2);
}

void TiffStripWriter::write_u32(std::uint32_t v) {
    std::uint8_t b[4] = {(std::uint8_t)v, (std::uint8_t)(v >> 8), (std::uint8_t)(v >> 16),
                         (std::uint8_t)(v >> 24)};
    write_bytes(b, 4);
}

void TiffStripWriter::write_u16_array(const std::uint16_t *v, std::size_t n) {
    std::uint8_t buf[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        buf[used++] = (std::uint8_t)v[i];
        buf[used++] = (std::uint8_t)(v[i] >> 8);
        // Testing for equality is enough because 512 is a multiple of the 2 bytes added per value.
        // The buffer saves a system call per value: 1000 values take four writes, not 1000.
        if (used == sizeof buf) {
            write_bytes(buf, used);
            used = 0;
        }
    }
    write_bytes(buf, used);
}

void TiffStripWriter::write_u32_array(const std::uint32_t *v, std::size_t n) {
    std::uint8_t buf[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k)
            buf[used++] = (std::uint8_t)(v[i] >> (8 * k));
        // Each value adds 4 bytes, which divides 512, so the buffer is full exactly here and never
        // overruns.
        if (used == sizeof buf) {
            write_bytes(buf, used);
            used = 0;
        }
    }
    write_bytes(buf, used);
}

void TiffStripWriter::write_string(const char *text) { write_bytes(text, std::strlen(text) + 1); }

std::uint32_t TiffStripWriter::position() {
    errno = 0;
    off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
    if (at < 0)
        fail();
    // TIFF offsets have 32 bits. A position beyond them is refused here, before it could be cut
    // down to a wrong offset in a directory.
    if (at > (off_t)0xFFFFFFFFu) {
        errno = EFBIG;
        fail();
    }
    return (std::uint32_t)at;
}

void TiffStripWriter::seek(std::uint32_t offset) {
    errno = 0;
    if (::lseek(descriptor_, (off_t)offset, SEEK_SET) < 0)
        fail();
}

void TiffStripWriter::entry_text(std::uint16_t tag, std::uint32_t length, std::uint32_t offset) {
    write_u16(tag);
    write_u16(tiff_ascii);
    write_u32(length);
    write_u32(offset);
}

void TiffStripWriter::entry_u16_array(std::uint16_t tag, std::uint32_t count, std::uint32_t offset,
                                      const std::uint16_t *values) {
    write_u16(tag);
    write_u16(tiff_short);
    write_u32(count);
    // One or two values fill the entry's last four bytes themselves, with the unused half zero. A
    // null values pointer forces the offset form, for callers whose array is known to be longer.
    if (count <= 2 && values) {
        std::uint16_t inline_values[2] = {};
        for (std::uint32_t i = 0; i < count; ++i)
            inline_values[i] = values[i];
        write_u16_array(inline_values, 2);
    } else {
        write_u32(offset);
    }
}

// The value takes the first two bytes of the four-byte field and the zero fills the rest, which
// keeps the entry at 2 + 2 + 4 + 4 = 12 bytes.
void TiffStripWriter::entry_u16(std::uint16_t tag, std::uint16_t value) {
    write_u16(tag);
    write_u16(tiff_short);
    write_u32(1);
    write_u16(value);
    write_u16(0);
}

void TiffStripWriter::entry_u32_array(std::uint16_t tag, std::uint32_t count, std::uint32_t offset,
                                      const std::uint32_t *values) {
    write_u16(tag);
    write_u16(tiff_long);
    write_u32(count);
    // With null values the offset is stored even for a count of 1. The private tag uses this: its
    // single 32-bit value is the file offset of the layer's data block.
    write_u32(count == 1 && values ? values[0] : offset);
}

void TiffStripWriter::entry_u32(std::uint16_t tag, std::uint32_t value) {
    write_u16(tag);
    write_u16(tiff_long);
    write_u32(1);
    write_u32(value);
}

void TiffStripWriter::entry_rational(std::uint16_t tag, std::uint32_t offset) {
    write_u16(tag);
    write_u16(tiff_rational);
    write_u32(1);
    write_u32(offset);
}

// Each row is a strip of its own, and the strips of one layer are padded_row_size_ apart. For a
// VUri file of width 5 a row takes 48 bytes and colour starts 30 bytes in, so row 2 has its colour
// at 8 + 2 x 48 + 30 = 134.
void TiffStripWriter::strip_arrays(std::uint32_t part_offset, std::uint32_t part_bytes,
                                   std::uint32_t *offsets_at, std::uint32_t *counts_at) {
    *offsets_at = position();
    for (int r = 0; r < height_; ++r)
        write_u32(first_row_offset_ + (std::uint32_t)r * padded_row_size_ + part_offset);
    *counts_at = position();
    for (int r = 0; r < height_; ++r) {
        // The depth layer needs the most bytes per pixel, 4, and sets the limit: 4 x 16383 = 65532
        // still fits in 16 bits, while 4 x 16384 = 65536 does not. The element size here must
        // agree with the entry type in counts_entry.
        if (wide())
            write_u32(part_bytes);
        else
            write_u16((std::uint16_t)part_bytes);
    }
}

void TiffStripWriter::size_entries() {
    if (wide()) {
        entry_u32(256, (std::uint32_t)width_);
        entry_u32(257, (std::uint32_t)height_);
    } else {
        entry_u16(256, (std::uint16_t)width_);
        entry_u16(257, (std::uint16_t)height_);
    }
}

void TiffStripWriter::offsets_entry(std::uint32_t part_offset, std::uint32_t offsets_at) {
    std::uint32_t first = first_row_offset_ + part_offset; // in the entry only for one row
    entry_u32_array(273, (std::uint32_t)height_, offsets_at, &first);
}

void TiffStripWriter::counts_entry(std::uint32_t part_bytes, std::uint32_t counts_at) {
    if (wide()) {
        entry_u32_array(279, (std::uint32_t)height_, counts_at, &part_bytes);
    } else {
        // Two copies are enough, because entry_u16_array reads the values only for a picture of at
        // most two rows and uses counts_at for a taller one.
        std::uint16_t counts[2] = {(std::uint16_t)part_bytes, (std::uint16_t)part_bytes};
        entry_u16_array(279, (std::uint32_t)height_, counts_at, counts);
    }
}

// The data blocks go out first and their offsets are kept, since the directory that follows has to
// name them. The directory must start where position() is taken, directly before its entry count.
std::uint32_t TiffStripWriter::colour_directory(std::uint32_t next_directory, bool with_private) {
    static const std::uint16_t bits[3] = {8, 8, 8};
    std::uint32_t bits_at = position();
    write_u16_array(bits, 3);
    std::uint32_t offsets_at = 0, counts_at = 0;
    strip_arrays(colour_offset_in_row_, colour_row_bytes_, &offsets_at, &counts_at);
    std::uint32_t xres_at = position();
    write_u32(100);
    write_u32(1);
    std::uint32_t yres_at = position();
    write_u32(100);
    write_u32(1);
    std::uint32_t software_at = position();
    write_string(software_.c_str());
    // Keeps the next block on an even offset, as TIFF asks. A text of 16 characters takes 17 bytes
    // with its zero, so one more byte is added.
    if ((software_.size() + 1) % 2)
        write_u8(0);
    std::uint32_t private_at = 0;
    if (with_private) {
        private_at = position();
        // The first word of the private data differs by layer: 0 here, 1 for depth and 2 for
        // material.
        write_u32(0);
        write_u16(1);
        write_u16(0);
    }
    std::uint32_t directory = position();
    // The count must equal the number of entries written below, or a reader takes the next
    // directory's offset from the wrong place. The entries must also stay in ascending tag order,
    // so the private tag comes last.
    write_u16(with_private ? 14 : 13);
    size_entries();
    entry_u16_array(258, 3, bits_at, nullptr);
    entry_u16(259, 1);
    entry_u16(262, 2);
    offsets_entry(colour_offset_in_row_, offsets_at);
    entry_u16(277, 3);
    entry_u16(278, 1);
    counts_entry(colour_row_bytes_, counts_at);
    entry_rational(282, xres_at);
    entry_rational(283, yres_at);
    entry_u16(296, 2);
    entry_text(305, (std::uint32_t)software_.size(), software_at);
    if (with_private)
        entry_u32_array(vuri_private_tag, 1, private_at, nullptr);
    write_u32(next_directory);
    return directory;
}

std::uint32_t TiffStripWriter::write_directory(std::uint32_t next_directory) {
    return colour_directory(next_directory, false);
}

// Links the finished directory into the header by overwriting the 0 that open left at byte 4. The
// file position is then inside the file, so this must be the last write; setting descriptor_ to -1
// makes later finish calls return at once.
void TiffStripWriter::end_header(std::uint32_t colour_directory_offset) {
    seek(4);
    write_u32(colour_directory_offset);
    if (own_descriptor_)
        ::close(descriptor_);
    descriptor_ = -1;
    own_descriptor_ = false;
}

void TiffStripWriter::finish() {
    if (finished_ || descriptor_ < 0)
        return;
    // Set before anything is written, so that after a failure the destructor does not try a second
    // time.
    finished_ = true;
    // The call is qualified so that a VUriWriter ended this way also gets a single plain colour
    // directory. The argument is evaluated first, so the directory is written at the current
    // position before end_header seeks back to the header.
    end_header(TiffStripWriter::write_directory(0));
}

// ---- VUriWriter ----

VUriWriter::~VUriWriter() {
    // A writer whose finish has not run (a failed set-up) ends its file as a plain TIFF file.
    if (!finished_) {
        try {
            TiffStripWriter::finish();
        } catch (const qn_TIFF::qn_Error &) {
        }
    }
    delete[] depth_row;
    delete[] material_row;
}

// Must run after open, whose width it uses and whose colour-only layout it replaces, and before
// the first row. For a width of 5, depth is at 0, material at 20 and colour at 30, and the 45
// bytes are padded to 48.
void VUriWriter::layout_rows() {
    std::uint32_t w = (std::uint32_t)width_;
    delete[] depth_row;
    delete[] material_row;
    depth_row = new std::uint32_t[w ? w : 1]();
    material_row = new std::uint16_t[w ? w : 1]();
    depth_row_bytes = 4 * w;
    material_row_bytes = 2 * w;
    colour_row_bytes_ = 3 * w;
    depth_offset_in_row = 0;
    material_offset_in_row = 4 * w;
    colour_offset_in_row_ = 6 * w;
    padded_row_size_ = round_up4(9 * w);
}

// The order of the writes must match the offsets set in layout_rows, because the strip tables are
// computed from those offsets alone.
void VUriWriter::write_row() {
    static const std::uint8_t zeros[4] = {};
    write_u32_array(depth_row, (std::size_t)width_);
    write_u16_array(material_row, (std::size_t)width_);
    write_bytes(colour_row_, colour_row_bytes_);
    write_bytes(zeros, padded_row_size_ - depth_row_bytes - material_row_bytes - colour_row_bytes_);
}

// The records form a chain that runs backwards: each starts with the offset of the one before, and
// the first holds 0. Records go to the current position, so they must come after the last row and
// before finish, which stores the head of the chain and the count.
int VUriWriter::add_material(int number, int red, int green, int blue, const char *name) {
    std::uint32_t at = position();
    write_u32(last_material_offset);
    write_u16((std::uint16_t)number);
    write_u8((std::uint8_t)red);
    write_u8((std::uint8_t)green);
    write_u8((std::uint8_t)blue);
    write_string(name ? name : "");
    // The fixed part is 9 bytes, so a name of 3 letters with its zero makes 13 and gets a fill
    // byte; the next record then starts on an even offset.
    if (position() % 2)
        write_u8(0);
    last_material_offset = at;
    return ++material_count;
}

// The colour directory block with its private data; the depth and material blocks are written
// by finish.
std::uint32_t VUriWriter::write_directory(std::uint32_t next_directory) {
    return colour_directory(next_directory, true);
}

// Writes the directories in reverse, since each must hold the offset of the next: material ends
// the list with 0, depth points to material, and colour points to depth. A reader that starts at
// the header therefore meets colour, depth and material.
void VUriWriter::finish() {
    if (finished_ || descriptor_ < 0)
        return;
    // Set first so that a failure part-way is final: neither destructor then adds a plain
    // directory to the file.
    finished_ = true;

    // The material directory block.
    std::uint32_t offsets_at = 0, counts_at = 0;
    strip_arrays(material_offset_in_row, material_row_bytes, &offsets_at, &counts_at);
    std::uint32_t private_at = position();
    write_u32(2);
    write_u16(1);
    write_u16(0);
    write_u32((std::uint32_t)material_count);
    write_u32(last_material_offset);
    std::uint32_t material_directory = position();
    // Nine entries follow: two from size_entries, six for the layout of the strips, and the
    // private tag.
    write_u16(9);
    size_entries();
    entry_u16(258, 16);
    entry_u16(259, 1);
    offsets_entry(material_offset_in_row, offsets_at);
    entry_u16(277, 1);
    entry_u16(278, 1);
    counts_entry(material_row_bytes, counts_at);
    entry_u32_array(vuri_private_tag, 1, private_at, nullptr);
    write_u32(0);

    // The depth directory block, with the camera.
    strip_arrays(depth_offset_in_row, depth_row_bytes, &offsets_at, &counts_at);
    private_at = position();
    write_u32(1);
    write_u16(1);
    write_u16(0);
    write_u32(0);
    write_u32(0);
    for (double v : camera) {
        std::uint64_t bits;
        // The bits of the double are copied, not converted, and written low word first, which
        // gives 8 little-endian bytes for each of the 24 camera numbers.
        std::memcpy(&bits, &v, sizeof bits);
        write_u32((std::uint32_t)bits);
        write_u32((std::uint32_t)(bits >> 32));
    }
    write_u32(3);
    std::uint32_t depth_directory = position();
    write_u16(9);
    size_entries();
    entry_u16(258, 32);
    entry_u16(259, 1);
    offsets_entry(depth_offset_in_row, offsets_at);
    entry_u16(277, 1);
    entry_u16(278, 1);
    counts_entry(depth_row_bytes, counts_at);
    entry_u32_array(vuri_private_tag, 1, private_at, nullptr);
    write_u32(material_directory);

    // The argument runs before end_header seeks, so the colour directory is complete before the
    // header points to it.
    end_header(write_directory(depth_directory));
}

// ---- the record ----

namespace {

// largest_material is the highest material number seen in the rows; vuri_close writes one record
// for each number from 1 up to it.
struct VUriState {
    VUriWriter writer;
    std::int32_t largest_material = 0;
};

// The camera block of the current camera record (the view camera's state when there is none)
// for a picture of width x height: eye, right, true up, view direction, (0, 0, 1), the two
// frustum corners, near 0, far and 1, vectors in z-up axes.
void vuri_camera_block(double *out, int width, int height, double far) {
    double eye[3], up[3], direction[3], roll, fov;
    if (const CameraRecord *record = camera_current_record()) {
        std::memcpy(eye, record->eye, sizeof eye);
        std::memcpy(up, record->up, sizeof up);
        std::memcpy(direction, record->direction, sizeof direction);
        roll = record->roll;
        fov = record->fov;
    } else {
        std::memcpy(eye, camera.eye, sizeof eye);
        std::memcpy(up, camera.up, sizeof up);
        std::memcpy(direction, camera.view_direction, sizeof direction);
        roll = camera.roll;
        fov = camera.field_of_view;
    }
    double m[16];
    // The roll is applied by turning the up vector about the view direction, before the change of
    // axes below.
    mat4_rotate_axis(direction[0], direction[1], direction[2], -roll, m);
    double u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = m[4 * i] * up[0] + m[4 * i + 1] * up[1] + m[4 * i + 2] * up[2];
    // The swap comes before the cross products because exchanging two axes reverses handedness; a
    // right vector computed first and swapped later would point the other way.
    vec3_swap_yz(eye);
    vec3_swap_yz(u);
    vec3_swap_yz(direction);
    double right[3], true_up[3];
    vec3_cross(direction, u, right);
    // The reciprocal root is an approximation in single precision, so right is only nearly of unit
    // length. true_up has unit length only as far as the view direction has it too.
    double s = fast_rsqrt((float)(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]));
    for (double &v : right)
        v *= s;
    vec3_cross(right, direction, true_up);
    // Half the angle in radians: 90 degrees x pi / 360 is 45 degrees, with a tangent of 1.
    double t = std::tan(fov * (M_PI / 360.0));
    double tx = t, ty = t;
    // The field of view spans the longer side. With a tangent of 1, an 800 x 600 picture gets tx 1
    // and ty 0.75, and a 600 x 800 one gets tx 0.75 and ty 1.
    if (width > height)
        ty = t * height / width;
    else
        tx = t * width / height;
    // The order is part of the file format, as finish writes the numbers in sequence. Too few
    // values here would compile, with zeros filling the end.
    const double block[vuri_camera_numbers] = {eye[0],
                                               eye[1],
                                               eye[2],
                                               right[0],
                                               right[1],
                                               right[2],
                                               true_up[0],
                                               true_up[1],
                                               true_up[2],
                                               direction[0],
                                               direction[1],
                                               direction[2],
                                               0,
                                               0,
                                               1,
                                               -tx,
                                               ty,
                                               1,
                                               tx,
                                               -ty,
                                               1,
                                               0,
                                               far,
                                               1};
    std::memcpy(out, block, sizeof block);
}

// The far distance of the scene box's corners in the render camera, the crop off for the call.
double vuri_scene_far(double cot) {
    const Box3d &b = scene_bounds;
    // The crop belongs to the shared render camera, so it is saved here and put back before
    // returning.
    std::int32_t crop = camera.crop;
    camera.crop = 0;
    double far = 0;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the side on each axis, so 0 to 7 covers the eight corners;
        // i = 5 takes xmax, ymin and zmax.
        double corner[3] = {(i & 1) ? b.xmax : b.xmin, (i & 2) ? b.ymax : b.ymin, (i & 4) ? b.zmax : b.zmin};
        double image[3];
        camera_world_to_image(image, corner);
        double z = std::fabs(image[2] * cot);
        if (z > far)
            far = z;
    }
    camera.crop = crop;
    // The small addition keeps far above 0 even for an empty depth, since the caller divides by
    // it, and puts the farthest corner just inside the range.
    return far + 0.001;
}

// Only for writing, under its own extension or name: the file holds the depth and the
// materials of a render, so it is never the guess for an extension no other record claims.
int vuri_recognise(MifImage *slot, int by_extension) {
    if (!(slot->flags & mif_writing))
        return 0;
    return !by_extension || mif_extension_matches("epx", slot->extension);
}

// The camera block and the depth range come from the render's camera: outside a final render
// there is none (and a tool may not even have the math tables), so the writer refuses.
int vuri_open_write(MifImage *slot) {
    if (slot->fd < 0 || !final_render_active)
        return 0;
    VUriState *state = nullptr;
    try {
        state = new VUriState;
        // Prepares the render camera before its field of view is read and before vuri_scene_far
        // projects through it.
        camera_setup(0);
        double fov = camera.field_of_view;
        if (fov < camera_fov_min)
            fov = camera_fov_min;
        if (fov > camera_fov_max)
            fov = camera_fov_max;
        double cot = 1.0 / std::tan(fov * camera_half_angle_of_degree);
        double far = vuri_scene_far(cot);
        // Published for the whole program while the file is being opened, because the depth words
        // of the rows must be computed with the same far that goes into the camera block. Opening
        // another VUri file replaces it.
        vuri_depth_range = {cot, far, 4294967294.0 / far};
        vuri_camera_block(state->writer.camera, slot->width, slot->height, far);
        state->largest_material = 0;
        state->writer.open(slot->name, slot->fd, slot->width, slot->height, vuri_software);
        // Has to follow open, which sets the width and the plain row layout.
        state->writer.layout_rows();
    } catch (const qn_TIFF::qn_Error &) {
        // The destructor of the writer also ends the file if open had got as far as taking the
        // descriptor.
        delete state;
        return 0;
    } catch (const std::bad_alloc &) {
        delete state;
        return 0;
    }
    // Rows go to the file in the order they arrive, and the strips of a TIFF picture run from the
    // top row down.
    slot->bottom_up = 0;
    slot->handler_state = state;
    return 1;
}

// Each pixel is three words: colour, depth and material. A colour word of 0x00FF8000 is stored as
// the bytes 255, 128, 0. The row goes out through VUriWriter::write_row.
int vuri_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    VUriState *state = static_cast<VUriState *>(slot->handler_state);
    if (!state || count < 0)
        return 0;
    VUriWriter &w = state->writer;
    // The row buffers hold width() pixels, so a longer line is cut to that; the full count is
    // still returned as success.
    int n = count < w.width() ? count : w.width();
    std::uint8_t *colour = w.colour_row();
    for (int i = 0; i < n; ++i) {
        std::uint32_t c = pixels[3 * i];
        colour[3 * i] = (std::uint8_t)(c >> 16);
        colour[3 * i + 1] = (std::uint8_t)(c >> 8);
        colour[3 * i + 2] = (std::uint8_t)c;
        w.depth_row[i] = pixels[3 * i + 1];
        std::int32_t material = (std::int32_t)pixels[3 * i + 2];
        w.material_row[i] = (std::uint16_t)material;
        if (material > state->largest_material)
            state->largest_material = material;
    }
    try {
        w.write_row();
    } catch (const qn_TIFF::qn_Error &) {
        return 0;
    }
    return count;
}

// The material records (a colour from the picture-shaping generator, blue first, and the name
// of the material), then the directories. A failure is reported: the file is not complete.
int vuri_close(MifImage *slot) {
    slot->palette = nullptr;
    VUriState *state = static_cast<VUriState *>(slot->handler_state);
    if (!state)
        return 1;
    int done = 1;
    try {
        for (std::int32_t i = 1; i <= state->largest_material; ++i) {
            // Three separate statements fix the order of the draws. Inside the call's argument
            // list the order would be unspecified, and the colours could change between compilers.
            // Each value lies between 0 and 254.
            int blue = rand15() % 255;
            int green = rand15() % 255;
            int red = rand15() % 255;
            // Material numbers start at 1 and the table at 0, so material 1 takes records[0]. A
            // number beyond the table gets an empty name.
            const char *name = i - 1 < material_table.count ? material_table.records[i - 1].name : "";
            state->writer.add_material(i, red, green, blue, name);
        }
        // Comes after the last add_material, because the material directory stores the final count
        // and the offset of the last record.
        state->writer.finish();
    } catch (const qn_TIFF::qn_Error &) {
        done = 0;
    }
    // If a material record failed, finish has not run, and the destructor still tries to end the
    // file as a plain TIFF; done stays 0 even if that succeeds.
    delete state;
    slot->handler_state = nullptr;
    return done;
}

int vuri_read_line(MifImage *, uint32_t *, int) { return 0; }

int vuri_extended_pixels() { return 1; }

} // namespace

// constinit guarantees initialisation at compile time, so the record is complete before any
// start-up code can register it.
constinit MifFormat vuri_format = {"vuri",
                                   "VUri File",
                                   "epx",
                                   24,
                                   1,
                                   vuri_recognise,
                                   vuri_open_write,
                                   vuri_close,
                                   vuri_write_line,
                                   vuri_read_line,
                                   vuri_extended_pixels};
