// Fuzz target of the library's file readers: each input is written to a file and read as a name
// file (names and item files), as a preview and as a billboard description. None of them may
// crash, read past the data or leak, whatever the bytes. State: the temporary folder, made once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "library/bb_reader.h"
#include "library/name_files.h"
#include "library/prw.h"

namespace {

// A plain array: the clean-up at exit runs after static strings are gone.
char fuzz_folder_path[64];

void fuzz_folder_remove() {
    for (const char *ext : {".TXT", ".PRW", ".bb"})
        std::remove((std::string(fuzz_folder_path) + "/input" + ext).c_str());
    ::rmdir(fuzz_folder_path);
}

std::string fuzz_folder() {
    if (!fuzz_folder_path[0]) {
        std::snprintf(fuzz_folder_path, sizeof fuzz_folder_path, "%s", "/tmp/tessarine-fuzz-library-XXXXXX");
        if (!::mkdtemp(fuzz_folder_path))
            std::snprintf(fuzz_folder_path, sizeof fuzz_folder_path, "%s", "/tmp");
        else
            std::atexit(fuzz_folder_remove);
    }
    return fuzz_folder_path;
}

bool put(const std::string &path, const uint8_t *data, std::size_t size) {
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string base = fuzz_folder() + "/input";
    if (!put(base + ".TXT", data, size) || !put(base + ".PRW", data, size) || !put(base + ".bb", data, size))
        return 0;
    LibraryNames names;
    names_file_read((base + ".TXT").c_str(), names);
    std::vector<std::string> files;
    names_file_list((base + ".TXT").c_str(), files);
    int w = 0, h = 0;
    mem_free(prw_read((base + ".PRW").c_str(), &w, &h));
    unsigned char *buffer = nullptr;
    int capacity = 0;
    prw_read_thumbnail((base + ".SDR").c_str(), &capacity, &buffer);
    mem_free(buffer);
    bb_reader reader((base + ".bb").c_str());
    for (int i = 1; i <= reader.number_of_textures(); ++i)
        (void)reader.get_texture_name(i);
    return 0;
}
