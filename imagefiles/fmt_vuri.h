// The VUri format record of the image-file library and its writer. A VUri file ("epx") is a
// little-endian TIFF file with three image directories (colour, depth, material) over
// interleaved row records, and a private tag 34953 whose data describe each layer; the depth
// layer's data carry the camera that took the picture. The record is appended last to the
// format table at start-up: it takes every file, so that a name no other record knows ends the
// probe, and it cannot read (an open for reading fails). TiffStripWriter writes a plain TIFF
// file with one RGB directory and the primitive writes; VUriWriter adds the depth and material
// layers, the camera block and the material records. Every failed write, seek or position query
// throws qn_TIFF::qn_Error; the record's callbacks catch it. Widths up to 16,383 pixels follow
// the classic layout with 16-bit widths and strip byte counts; wider pictures write those as
// 32-bit values, so that every TIFF reader finds the right bytes. Arrays of at most four bytes
// are written into their directory entry, as TIFF requires, besides their usual place.
// State: the record; vuri_depth_range, published by the record's set-up for the renderer's
// depth words; per open file, the VUriWriter in the slot's handler_state. Callers: the
// application's module set-up and imgtool (mif_register_format), the render output (through
// the format table), the shading passes (vuri_depth_range).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "imagefiles/mif.h"

extern MifFormat vuri_format;

// The depth range of the last VUri set-up: the cotangent of half the render camera's field of
// view, the far distance and the depth scale 4294967294 / far. A depth word is
// trunc(min(|cot x z|, far) x scale) for the image-space depth z of a point (all bits set for
// the background); vuri_depth_word computes it.
struct VUriDepthRange {
    double cot;
    double far;
    double scale;
};
extern VUriDepthRange vuri_depth_range;
std::uint32_t vuri_depth_word(double image_z);

namespace qn_TIFF {
// A failed write, seek or position query, with the C library's text of its error number.
class qn_Error : public std::exception {
  public:
    explicit qn_Error(int error_number);
    const char *what() const noexcept override { return text_.c_str(); }
    int error_number() const { return errno_; }

  private:
    int errno_;
    std::string text_;
};
} // namespace qn_TIFF

// TIFF tag numbers and entry types the writers use.
constexpr std::uint16_t vuri_private_tag = 34953;
constexpr int vuri_wide_width = 16384; // from here the 16-bit fields become 32-bit ones

class TiffStripWriter {
  public:
    TiffStripWriter() = default;
    TiffStripWriter(const TiffStripWriter &) = delete;
    TiffStripWriter &operator=(const TiffStripWriter &) = delete;
    virtual ~TiffStripWriter();

    // Uses descriptor when it is above 0, else opens path (create, write-only); writes the
    // header with a colour directory offset of 0 and notes the first row offset (8).
    void open(const char *path, int descriptor, int width, int height, const char *software);

    // One row record from the colour row: red, green, blue triples, zeros up to the padded size.
    virtual void write_row();
    std::uint8_t *colour_row() { return colour_row_; }

    int width() const { return width_; }
    int height() const { return height_; }
    const char *software() const { return software_.c_str(); }
    std::uint32_t first_row_offset() const { return first_row_offset_; }
    std::uint32_t colour_row_bytes() const { return colour_row_bytes_; }
    std::uint32_t colour_offset_in_row() const { return colour_offset_in_row_; }
    std::uint32_t padded_row_size() const { return padded_row_size_; }
    int descriptor() const { return descriptor_; }
    void set_width(int w) { width_ = w; }
    void set_height(int h) { height_ = h; }
    void set_software(const char *text) { software_ = text ? text : ""; }
    void set_first_row_offset(std::uint32_t v) { first_row_offset_ = v; }
    void set_colour_row_bytes(std::uint32_t v) { colour_row_bytes_ = v; }
    void set_colour_offset_in_row(std::uint32_t v) { colour_offset_in_row_ = v; }
    void set_padded_row_size(std::uint32_t v) { padded_row_size_ = v; }
    void set_descriptor(int fd) { descriptor_ = fd; }

    // Primitive writes at the current position, little-endian.
    void write_bytes(const void *bytes, std::size_t n);
    void write_u8(std::uint8_t v);
    void write_u16_array(const std::uint16_t *v, std::size_t n);
    void write_u16(std::uint16_t v);
    void write_u32_array(const std::uint32_t *v, std::size_t n);
    void write_u32(std::uint32_t v);
    void write_string(const char *text); // with its zero byte
    std::uint32_t position();
    void seek(std::uint32_t offset);

    // Directory entries of 12 bytes: tag, type, count, value or offset. An array that fits in
    // four bytes goes into the entry itself (values given), else the entry holds its offset.
    void entry_text(std::uint16_t tag, std::uint32_t length, std::uint32_t offset);
    void entry_u16_array(std::uint16_t tag, std::uint32_t count, std::uint32_t offset,
                         const std::uint16_t *values);
    void entry_u16(std::uint16_t tag, std::uint16_t value);
    void entry_u32_array(std::uint16_t tag, std::uint32_t count, std::uint32_t offset,
                         const std::uint32_t *values);
    void entry_u32(std::uint16_t tag, std::uint32_t value);
    void entry_rational(std::uint16_t tag, std::uint32_t offset);

    // Writes a directory block at the current position; the directory's offset.
    virtual std::uint32_t write_directory(std::uint32_t next_directory);
    // Ends the file: the directories, the header's directory offset, the descriptor closed when
    // the writer opened it. Runs once; later calls do nothing.
    virtual void finish();

  protected:
    bool wide() const { return width_ >= vuri_wide_width; }
    // The colour directory block; with_private adds the private data and tag 34953.
    std::uint32_t colour_directory(std::uint32_t next_directory, bool with_private);
    // The strip offsets (row start + part offset) and the byte counts of one layer, written at
    // the current position; their offsets come back in the two out values.
    void strip_arrays(std::uint32_t part_offset, std::uint32_t part_bytes, std::uint32_t *offsets_at,
                      std::uint32_t *counts_at);
    // The entries 256 and 257, 273 and 279 of one layer, in the form the width asks for.
    void size_entries();
    void offsets_entry(std::uint32_t part_offset, std::uint32_t offsets_at);
    void counts_entry(std::uint32_t part_bytes, std::uint32_t counts_at);
    void end_header(std::uint32_t colour_directory_offset);

    std::uint8_t *colour_row_ = nullptr;
    int width_ = 0, height_ = 0;
    std::string software_;
    int descriptor_ = -1;
    bool own_descriptor_ = false;
    bool finished_ = false;
    std::uint32_t first_row_offset_ = 0;
    std::uint32_t colour_row_bytes_ = 0;
    std::uint32_t colour_offset_in_row_ = 0;
    std::uint32_t padded_row_size_ = 0;
};

constexpr int vuri_camera_numbers = 24;

class VUriWriter : public TiffStripWriter {
  public:
    VUriWriter() = default;
    ~VUriWriter() override;

    // The row buffers and the row record layout for the open's width.
    void layout_rows();
    void write_row() override;
    std::uint32_t write_directory(std::uint32_t next_directory) override;
    void finish() override;
    // One material record; the new number of records.
    int add_material(int number, int red, int green, int blue, const char *name);

    double camera[vuri_camera_numbers] = {};
    std::uint32_t *depth_row = nullptr;
    std::uint16_t *material_row = nullptr;
    std::uint32_t depth_row_bytes = 0, material_row_bytes = 0;
    std::uint32_t depth_offset_in_row = 0, material_offset_in_row = 0;
    std::uint32_t last_material_offset = 0;
    int material_count = 0;
};
