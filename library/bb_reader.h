// The billboard description reader: a ".bb" file is XML giving a billboard's names by language,
// its preview picture, its cutout colours, its real-world size, its behaviour, its number of
// faces and its texture pictures. bb_reader reads one in its constructor and never fails: a
// missing file or a bad element stops the reading and keeps what was read before it. State: the
// reader object's fields only. Called by the shader library (billboard items), and later by the
// billboard objects, the browsers and the library edits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vecmath.h"

namespace QuenorXML {
class CXMLTree;
}

// A billboard name: the language code (first letter x 256 + second, as signed bytes) and text.
struct nom_bb {
    std::int32_t code;
    std::string text;
};

// The texture of one billboard picture.
struct BillboardTexture {
    std::string image_name; // relative to folder
    std::string folder;
    std::int32_t image_width = 0, image_height = 0;
    vec3f horizontal_axis{0, 0, 0};
    vec3f vertical_axis{0, 0, 0};
    vec3f centre{0, 0, 0};
    std::int32_t cutout1[3] = {-1, -1, -1}; // -1, -1, -1: none
    std::int32_t cutout2[3] = {-1, -1, -1};
    std::uint8_t colours_flag = 0;
    std::uint8_t second_flag = 0;
    float float_pairs[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// The language code of a tag of one or two letters, its bytes taken as signed.
std::int32_t bb_language_code(const char *tag);

constexpr long bb_reader_most_bytes = 1L << 20; // a longer description is not read
constexpr int bb_reader_most_faces = 19;        // the billboard manager takes at most 19 quads

class bb_reader {
  public:
    // A file path or a "file:///" URL.
    explicit bb_reader(const char *path_or_url);

    const std::string &folder() const { return folder_; }
    std::vector<nom_bb> names() const { return names_; }
    const std::string &preview() const { return preview_; }
    double metric_size() const { return metric_size_; }
    std::int32_t type() const { return type_; }
    std::int32_t behaviour() const { return behaviour_; }
    std::int32_t number_of_faces() const { return number_of_faces_; }
    int number_of_textures() const { return (int)textures_.size(); }
    // Texture i counted from 1; throws std::runtime_error outside 1..count.
    const BillboardTexture &get_texture(int i) const;
    const std::string &get_texture_name(int i) const;

    // Steps of the constructor: the tree of the file (null on any failure), then its reading,
    // which throws std::runtime_error at the first failure.
    QuenorXML::CXMLTree *create_xml_tree(const char *path_or_url);
    void read_xml_tree(QuenorXML::CXMLTree *tree);

  private:
    std::string folder_;
    std::vector<nom_bb> names_;
    std::string preview_;
    std::vector<BillboardTexture> textures_;
    double metric_size_ = 100.0;
    std::int32_t type_ = 0; // unitexture, the only type
    std::int32_t behaviour_ = 1;
    std::int32_t number_of_faces_ = 2;
};
