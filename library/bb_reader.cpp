// The billboard description reader (see bb_reader.h). No state beyond the reader's fields. The
// failure texts are the class's own; nothing shows them: the constructor swallows them and the
// callers judge a reader by what it holds.
#include "library/bb_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/paths.h"
#include "core/xml/reader.h"
#include "core/xml/streams.h"
#include "core/xml/xml.h"

namespace {

using QuenorXML::CXMLTree;

// The child element of that name, or null.
CXMLElementNode *child(CXMLElementNode *element, const char *name) {
    // A null element gives null, so lookups can be nested and a missing parent needs no test of
    // its own.
    return element ? xml_find_element(element, xml_intern(element, name)) : nullptr;
}

// Takes null as child does: attribute(child(root, "Preview"), "Name") is null when there is no
// Preview element.
CXMLAttribute *attribute(CXMLElementNode *element, const char *name) {
    return element ? xml_find_attribute(element, xml_intern(element, name)) : nullptr;
}

[[noreturn]] void fail(const char *text) { throw std::runtime_error(text); }

// A colour "r:g:b" of three integers 0 to 255; anything else is no colour.
bool colour_parse(const char *text, std::int32_t out[3]) {
    int r, g, b;
    char end;
    if (!text || std::sscanf(text, "%d:%d:%d%c", &r, &g, &b, &end) < 3)
        return false;
    for (int v : {r, g, b})
        if (v < 0 || v > 255)
            return false;
    // Reached only when all three values are in range, so a text such as 1:2:300 leaves out
    // untouched.
    out[0] = r;
    out[1] = g;
    out[2] = b;
    return true;
}

// Reads a Cutout_colors element into the texture's two colours; the count of colours set.
int cutout_colours_read(CXMLElementNode *element, BillboardTexture &t) {
    if (!element)
        return 0;
    int count = 0;
    std::int32_t colour[3];
    CXMLAttribute *c1 = attribute(element, "color1");
    if (c1 && colour_parse(c1->value(), colour)) {
        std::copy(colour, colour + 3, t.cutout1);
        ++count;
    }
    CXMLAttribute *c2 = attribute(element, "color2");
    if (c2 && colour_parse(c2->value(), colour)) {
        // When color1 is missing or invalid, color2 takes the first place. A single colour is thus
        // found in cutout1, whichever attribute held it.
        std::copy(colour, colour + 3, count ? t.cutout2 : t.cutout1);
        ++count;
    }
    if (count)
        t.colours_flag = 0;
    return count;
}

} // namespace

// Packs the first two characters into one number: "fr" gives 102 * 256 + 114 = 26226, and anything
// after them is ignored. A single letter fills only the upper part, and null or empty gives 0.
// Bytes above 127 count as negative.
std::int32_t bb_language_code(const char *tag) {
    if (!tag || !tag[0])
        return 0;
    std::int32_t code = (std::int32_t)(signed char)tag[0] * 256;
    if (tag[1])
        code += (signed char)tag[1];
    return code;
}

// A file that cannot be opened yields a null tree, which read_xml_tree answers with an exception,
// so both kinds of failure end in the same catch. The tree is deleted on either path; deleting
// null does nothing.
bb_reader::bb_reader(const char *path_or_url) {
    CXMLTree *tree = create_xml_tree(path_or_url);
    try {
        read_xml_tree(tree);
    } catch (const std::exception &) {
        // What was read before the failure stays; the rest keeps its defaults.
    }
    delete tree;
}

// Counts from 1: texture 1 is textures_[0], and 0 throws. The reference points into the reader and
// must not outlive it.
const BillboardTexture &bb_reader::get_texture(int i) const {
    if (i < 1 || i > (int)textures_.size())
        fail("bb_reader::get_texture:la texture demandee est inaccessible");
    return textures_[(std::size_t)i - 1];
}

const std::string &bb_reader::get_texture_name(int i) const {
    if (i < 1 || i > (int)textures_.size())
        fail("bb_reader::get_texture_name:l'url demandee est inaccessible");
    return textures_[(std::size_t)i - 1].image_name;
}

// Every failure inside ends as null through the outer catch. A tree that is returned belongs to
// the caller.
QuenorXML::CXMLTree *bb_reader::create_xml_tree(const char *path_or_url) {
    try {
        if (!path_or_url)
            fail("bb_reader::create_xml_tree:le fichier est introuvable");
        std::string path;
        // A text that does not convert as a file URL is taken as a plain path.
        try {
            path = file_url_to_path(path_or_url);
        } catch (const std::exception &) {
            path = path_or_url;
        }
        if (!path_ends_with_nocase(path, "bb"))
            fail("bb_reader::create_xml_tree:le fichier n'est pas un fichier xml");
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("bb_reader::create_xml_tree:le fichier est introuvable");
        std::size_t slash = path.rfind('/');
        // Set before the size test and the parsing, so the reader knows its folder even when no
        // tree comes of the file. A bare file name gets the current folder.
        folder_ = slash == std::string::npos ? path_current_folder() : path.substr(0, slash);
        // A description from a download is read only when it has the size of one.
        if (st.st_size > bb_reader_most_bytes)
            fail(" bb_reader::create_xml_tree: l'arbre n'a pas été cré ");
        QuenorXML::CXMLFileReadStream stream(path.c_str());
        if (!stream.is_open())
            fail("bb_reader::create_xml_tree:le fichier est introuvable");
        QuenorXML::CXMLTreeReader reader;
        CXMLTree *tree = reader.read_tree(&stream);
        if (!tree)
            fail(" bb_reader::create_xml_tree: l'arbre n'a pas été cré ");
        return tree;
    } catch (...) {
        return nullptr;
    }
}

// Reads in a fixed order and stores as it goes. Names and preview are optional and come first, so
// they survive a missing Metric_size; whatever follows a failure is not read.
void bb_reader::read_xml_tree(QuenorXML::CXMLTree *tree) {
    if (!tree)
        fail(" bb_reader::read_xml_tree: le parametre passé est a null ");
    CXMLElementNode *root = xml_first_element(tree);
    if (!root)
        fail(" bb_reader::read_xml_tree: noeud Quenor.Billboard manquant ");
    // The tag of each element is its language and the attribute holds the text; elements without a
    // Name are skipped. The null test is needed because a std::string cannot be built from null.
    for (CXMLElementNode *n = xml_first_element(child(root, "Names")); n; n = xml_next_element(n))
        if (CXMLAttribute *name = attribute(n, "Name"))
            names_.push_back({bb_language_code(xml_element_name(n)), name->value() ? name->value() : ""});
    if (CXMLAttribute *name = attribute(child(root, "Preview"), "Name"))
        preview_ = name->value() ? name->value() : "";
    // Colours for the whole description, kept aside for textures that bring none of their own.
    BillboardTexture defaults;
    int default_count = cutout_colours_read(child(root, "Cutout_colors"), defaults);
    CXMLElementNode *metric = child(root, "Metric_size");
    if (!metric)
        fail("bb_reader::read_xml_tree: Noeud Metric_size manquant");
    CXMLAttribute *value = attribute(metric, "value");
    if (!value)
        fail("bb_reader::read_xml_tree: Attribut metric_length manquant");
    // Stays 0 when the text is no number, and is then refused below. The test for a finite value
    // is needed for NaN, which is not caught by size <= 0.
    double size = 0;
    xml_attribute_scan(value, "%lf", &size);
    // A size that is no finite length above 0 cannot scale a picture.
    if (!std::isfinite(size) || size <= 0)
        fail("bb_reader::read_xml_tree: Attribut metric_length manquant");
    metric_size_ = size;
    type_ = 0;
    if (CXMLAttribute *behaviour = attribute(child(root, "Behavior"), "Name")) {
        std::string word = behaviour->value() ? behaviour->value() : "";
        // Any word other than flat and multifaces, even an empty one, counts as 1. Without the
        // attribute behaviour_ keeps its default.
        behaviour_ = word == "flat" ? 0 : word == "multifaces" ? 2 : 1;
    }
    if (CXMLAttribute *faces = attribute(child(root, "Number_of_faces"), "value")) {
        int n = 0;
        xml_attribute_scan(faces, "%d", &n);
        // Too many faces ends the reading before the textures, so such a reader holds a size but
        // no pictures.
        if (n > bb_reader_most_faces)
            fail("bb_reader::read_xml_tree: Number_of_faces");
        number_of_faces_ = n;
    }
    CXMLElementNode *textures = child(root, "Textures");
    if (!textures)
        fail("bb_reader::read_xml_tree: Noeud Textures manquant");
    CXMLElementNode *texture = child(textures, "Texture");
    if (!texture)
        fail("bb_reader::read_xml_tree: Noeud Texture manquant");
    // Moves on to siblings of the same name, so other elements between the textures are passed
    // over. A faulty texture ends the reading, but those before it stay in the list.
    for (; texture; texture = xml_next_element_named(texture)) {
        CXMLElementNode *image = child(texture, "Image");
        if (!image)
            fail(" bb_reader::read_xml_tree: Noeud Image manquant");
        CXMLAttribute *name = attribute(image, "Name");
        if (!name)
            fail("bb_reader::read_xml_tree: Attribut URL manquant");
        BillboardTexture t;
        t.image_name = name->value() ? name->value() : "";
        t.folder = folder_;
        // A texture's own colours win, even if it has just one. The shared ones are used only when
        // it has none, and with neither the reading fails.
        if (!cutout_colours_read(child(texture, "Cutout_colors"), t)) {
            if (!default_count)
                fail("bb_reader::read_xml_tree: Pas de couleurs de detourage definie pour cette texture");
            std::copy(defaults.cutout1, defaults.cutout1 + 3, t.cutout1);
            std::copy(defaults.cutout2, defaults.cutout2 + 3, t.cutout2);
        }
        // Added last, so a half-read texture does not get into the list.
        textures_.push_back(t);
    }
}
