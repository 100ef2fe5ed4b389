// Camera optics of a COLLADA file (see dae_cameras.h). A <camera id="C"> holds
// <optics><technique_common><perspective> with <xfov>, <yfov> and <aspect_ratio>; a <node> of the
// visual scene places it with <instance_camera url="#C">, and assimp names the camera after that
// node. The walk keeps only the element stack, the optics by camera id and the camera of each
// node. Element names are compared without a namespace prefix.
#include "plugins/modelimport/dae_cameras.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "core/xml/parser.h"

namespace {

constexpr double degrees_per_radian = 180.0 / M_PI;
constexpr std::size_t number_text_max = 64; // the text of one angle or ratio

const char *local_name(const char *name) {
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

struct Element {
    std::string name;
    std::string id, sid, url; // the attributes the walk needs
    std::string text;
};

class OpticsWalk : public QuenorXML::CXMLParser {
  public:
    std::map<std::string, DaeOptics> optics_by_camera;            // by camera id
    std::vector<std::pair<std::string, std::string>> node_camera; // node name, camera id

  private:
    std::vector<Element> stack;
    std::vector<std::string> node_names; // the enclosing nodes' names, innermost last
    std::string camera_id;               // inside a <camera>, its id

    void *start_element(const char *name) override {
        stack.push_back(Element{local_name(name), {}, {}, {}, {}});
        if (stack.back().name == "node")
            node_names.emplace_back(); // named by its attributes, which follow
        return nullptr;
    }
    void attribute(const char *name, const char *value) override {
        if (stack.empty())
            return;
        Element &e = stack.back();
        std::string n = local_name(name);
        if (n == "id")
            e.id = value;
        else if (n == "sid")
            e.sid = value;
        else if (n == "url")
            e.url = value;
        if (e.name == "node")
            node_names.back() = !e.id.empty() ? e.id : e.sid;
        else if (e.name == "camera")
            camera_id = e.id;
    }
    void text(const char *text) override {
        if (stack.empty())
            return;
        Element &e = stack.back();
        if ((e.name == "xfov" || e.name == "yfov" || e.name == "aspect_ratio") &&
            e.text.size() + std::strlen(text) <= number_text_max)
            e.text += text;
    }
    void end_element(void *) override {
        if (stack.empty())
            return;
        Element e = std::move(stack.back());
        stack.pop_back();
        if (e.name == "camera")
            camera_id.clear();
        else if (e.name == "node" && !node_names.empty())
            node_names.pop_back();
        else if (e.name == "instance_camera" && !node_names.empty() && e.url.size() > 1 && e.url[0] == '#')
            node_camera.emplace_back(node_names.back(), e.url.substr(1));
        else if (!camera_id.empty() && in_perspective())
            number(e);
    }

    bool in_perspective() const { return !stack.empty() && stack.back().name == "perspective"; }

    void number(const Element &e) {
        char *end = nullptr;
        std::string t = e.text;
        double v = std::strtod(t.c_str(), &end);
        if (end == t.c_str())
            return;
        while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
            ++end;
        if (*end || !std::isfinite(v))
            return;
        DaeOptics &o = optics_by_camera[camera_id];
        if (e.name == "xfov")
            o.has_xfov = true, o.xfov = v;
        else if (e.name == "yfov")
            o.has_yfov = true, o.yfov = v;
        else if (e.name == "aspect_ratio")
            o.has_aspect = true, o.aspect = v;
    }
};

class FileStream : public QuenorXML::CXMLReadStream {
  public:
    explicit FileStream(std::FILE *f) : file(f) {}
    int read(void *buffer, int count) override {
        return count > 0 ? (int)std::fread(buffer, 1, (std::size_t)count, file) : 0;
    }

  private:
    std::FILE *file;
};

} // namespace

double dae_horizontal_fov(const DaeOptics &o, double fallback) {
    double fov = fallback;
    if (o.has_xfov)
        fov = o.xfov;
    else if (o.has_yfov && o.has_aspect)
        fov = 2 * std::atan(o.aspect * std::tan(o.yfov / 2 / degrees_per_radian)) * degrees_per_radian;
    else if (o.has_yfov)
        fov = o.yfov; // no ratio in the file: taken as square
    return std::isfinite(fov) && fov > 0 && fov < 180 ? fov : fallback;
}

std::map<std::string, DaeOptics> dae_camera_optics(const std::string &path) {
    std::map<std::string, DaeOptics> out;
    std::FILE *f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return out;
    OpticsWalk walk;
    FileStream stream(f);
    try {
        walk.parse(&stream);
    } catch (const std::exception &) {
        // What was found before the fault stays: assimp read the same file.
    }
    std::fclose(f);
    for (const auto &[node, camera] : walk.node_camera) {
        auto it = walk.optics_by_camera.find(camera);
        if (!node.empty() && it != walk.optics_by_camera.end() && !out.count(node))
            out[node] = it->second;
    }
    return out;
}
