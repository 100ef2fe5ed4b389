// plugcheck: builds the plug-in engine on DIR/Plug as the program would and reports every file
// the engine looked at, the data-type registry and whether the engine was built. For plug
// authors and for the tests. Usage: plugcheck [--verbose] [--country N] DIR
//
// Output (stdout), one line per file, then the registry, then the engine:
//   file=NAME version=V result=installed|refused code=C name="..." kind=KIND codes=FIRST,SECOND install=N
//   registry: NAME PATTERN | NAME PATTERN
//   engine: built          (exit 0; "engine: none" exits 1)
// The engine's own reports go to stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/modules.h"
#include "scene/plugins/plug_engine.h"
#include "scene/plugins/plug_host_callback.h"

namespace {

struct {
    int commands = 0; // calls of the command entry, reported at the end
    int imports = 0;
} recorded;

int32_t record_command(void *, uint32_t) { return ++recorded.commands, 0; }
int32_t record_begin() { return ++recorded.imports, 0; }
int32_t record_end() { return 0; }

// Four bytes of a code, high byte first, with anything unprintable shown as '?'.
std::string code_text(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned c = (code >> shift) & 0xFF;
        text.push_back(c >= 0x20 && c < 0x7F && c != '"' ? (char)c : '?');
    }
    return text;
}

std::string printable(const char *text) {
    std::string out;
    for (; *text; ++text)
        out.push_back((unsigned char)*text >= 0x20 && *text != '"' && *text != 0x7F ? *text : '?');
    return out;
}

std::string file_name(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void print_outcome(const PlugOutcome &o) {
    auto version = plat_file_version(o.path);
    char name[512] = "";
    uint32_t kind = 0, first = 0, second = 0;
    if (o.plug) {
        quenor_plug *p = o.plug;
        plug_guard([&] {
            p->ops->get_name(p, name);
            kind = p->ops->get_kind(p);
            p->ops->get_codes(p, &first, &second);
        });
        name[sizeof name - 1] = '\0';
    }
    // The engine's own modules and refused files have no plug to describe.
    auto code_or_dash = [&](uint32_t code) { return o.plug ? code_text(code) : std::string("-"); };
    std::printf("file=%s version=%s result=%s code=%d name=\"%s\" kind=%s codes=%s,%s install=%d\n",
                file_name(o.path).c_str(), version ? version->c_str() : "none",
                o.code == 0 ? "installed" : "refused", o.code, printable(name).c_str(),
                code_or_dash(kind).c_str(), code_or_dash(first).c_str(), code_or_dash(second).c_str(),
                o.install_value);
}

void print_registry() {
    const char *at = plug_registry_text();
    std::string line = "registry:";
    for (int i = 0; i < plug_registry_count() && *at; ++i) {
        const char *pattern = at + std::strlen(at) + 1;
        line += std::string(i ? " | " : " ") + printable(at) + " " + printable(pattern);
        at = pattern + std::strlen(pattern) + 1;
    }
    std::printf("%s\n", line.c_str());
}

int usage() {
    std::fprintf(stderr, "usage: plugcheck [--verbose] [--country N] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int verbose = 0, country = PLUG_COUNTRY_ENGLISH;
    const char *dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = PLUG_MESSAGE_VERBOSE;
        else if (std::strcmp(argv[i], "--country") == 0 && i + 1 < argc)
            country = std::atoi(argv[++i]);
        else if (!dir && argv[i][0] != '-')
            dir = argv[i];
        else
            return usage();
    }
    if (!dir)
        return usage();
    // The engine loads by absolute path only.
    std::error_code ec;
    plat_set_program_folder(std::filesystem::absolute(dir, ec).lexically_normal().string());

    PlugHostCallback *callback =
        plug_host_callback_create({record_command, record_begin, record_end, nullptr, nullptr});
    eng_init_struct s = {plat_module_self(), callback, verbose, country};
    plug_engine *engine = callback ? plg_build(&s) : nullptr;
    for (const PlugOutcome &o : plug_engine_outcomes())
        print_outcome(o);
    print_registry();
    std::printf("engine: %s\n", engine ? "built" : "none");
    std::fflush(stdout);
    plg_delete();
    return engine ? 0 : 1;
}
