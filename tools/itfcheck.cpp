// itfcheck: loads a message catalogue and an interface description through the program's own
// readers, with no interface up, and prints every report the load wrote to the error log: the
// error number when the line is one of the reader's error texts, then the text with its word and
// line. Exits 0 when the load reported nothing, 1 when it reported something (also when the file
// ended inside a window block, which ends the program), 2 on a usage or catalogue problem. Use
// it when authoring windows. The tool keeps its error log in a private folder, so parallel runs
// never mix their reports.
//
//   itfcheck [--mes FILE] FILE.itf     (the catalogue defaults to 1.mes beside FILE.itf)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/itf_reader.h"
#include "core/errors.h"
#include "core/msg.h"
#include "platform/locale.h"

namespace fs = std::filesystem;

namespace {

// The error texts the description's load can write.
constexpr int reader_errors[] = {5, 9, 10, 14, 42, 44, 56, 57, 58, 59, 62, 63};

bool loading;              // set while the readers run: ending the program then means a report
char private_folder[4096]; // taken before the exit handler is registered, so it outlives main
char log_file[4096];

// Whether line is the text format with its conversions filled in: the literal pieces between the
// conversions appear in order, the first at the start and the last at the end.
bool matches(const std::string &line, const char *format) {
    std::vector<std::string> pieces(1);
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            pieces.emplace_back();
            ++p;
        } else {
            pieces.back() += *p;
        }
    }
    if (pieces.size() < 2)
        return line == pieces[0];
    if (line.compare(0, pieces.front().size(), pieces.front()) != 0)
        return false;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = line.find(pieces[i], at);
        if (at == std::string::npos)
            return false;
        at += pieces[i].size();
    }
    const std::string &last = pieces.back();
    return line.size() >= at + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

int error_number_of(const std::string &line) {
    for (int n : reader_errors) {
        const char *text = msg_text_error(n);
        if (text[0] && matches(line, text))
            return n;
    }
    return -1;
}

// Prints the reports of the log; the number of lines printed.
int print_reports() {
    std::ifstream log(log_file);
    std::string line;
    int count = 0;
    while (std::getline(log, line)) {
        if (line.empty())
            continue;
        int n = error_number_of(line);
        if (n >= 0)
            std::printf("error %d: %s\n", n, line.c_str());
        else
            std::printf("log: %s\n", line.c_str());
        ++count;
    }
    std::fflush(stdout);
    return count;
}

void remove_private_folder() {
    std::error_code ec;
    fs::remove_all(private_folder, ec);
}

// A fatal road of the readers ends the process through the program's quit road with exit code
// 0; for the tool that is a report like any other.
void exit_during_load() {
    if (!loading)
        return;
    print_reports();
    remove_private_folder();
    _exit(1);
}

bool make_private_folder() {
    std::string pattern = (fs::temp_directory_path() / "itfcheck-XXXXXX").string();
    if (pattern.size() >= sizeof private_folder || !mkdtemp(pattern.data()))
        return false;
    std::strcpy(private_folder, pattern.c_str());
    setenv("XDG_DATA_HOME", private_folder, 1);
    std::snprintf(log_file, sizeof log_file, "%s", error_log_path());
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: itfcheck [--mes FILE] FILE.itf\n");
    return 2;
}

int check(const std::string &mes, const std::string &itf) {
    try {
        loading = true;
        if (!msg_load_catalogue(mes.c_str(), nullptr)) {
            loading = false;
            std::fprintf(stderr, "itfcheck: cannot read the catalogue %s\n", mes.c_str());
            return 2;
        }
        itf_load_file(0, itf.c_str());
        loading = false;
    } catch (const std::exception &e) {
        loading = false;
        std::fprintf(stderr, "itfcheck: %s\n", e.what());
        return 2;
    }
    return print_reports() > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    std::string mes;
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "--mes") == 0) {
        mes = argv[a + 1];
        a += 2;
    }
    if (a + 1 != argc)
        return usage();
    std::error_code ec;
    fs::path itf = fs::absolute(argv[a], ec);
    if (mes.empty())
        mes = (itf.parent_path() / "1.mes").string();
    if (!make_private_folder()) {
        std::fprintf(stderr, "itfcheck: cannot make a temporary folder\n");
        return 2;
    }
    std::atexit(exit_during_load);
    int result = check(mes, itf.string());
    remove_private_folder();
    return result;
}
