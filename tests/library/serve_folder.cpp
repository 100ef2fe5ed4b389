// serve_folder: the loopback server of the tests as a process of its own, for program runs that
// download. It serves every regular file of FOLDER at "/" + its name on 127.0.0.1, writes its port
// into PORTFILE (complete once it appears: written aside and renamed), and answers until its
// standard input ends; then it writes one "COUNT PATH" line per requested path (unknown paths
// included) into LOGFILE and exits 0. Exit status 1 when the folder or a file cannot be read or
// the port not written, 2 for a usage error.
//
//   serve_folder FOLDER PORTFILE LOGFILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/library/loopback_http.h"

namespace fs = std::filesystem;

namespace {

bool serve_files(loopback::Server &server, const fs::path &folder) {
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream body;
        body << in.rdbuf();
        if (!in)
            return false;
        loopback::Reply reply;
        reply.body = body.str();
        server.set("/" + e.path().filename().string(), reply);
    }
    return !ec;
}

bool write_port(const std::string &path, int port) {
    std::string aside = path + ".part";
    {
        std::ofstream out(aside);
        out << port << "\n";
        if (!out)
            return false;
    }
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: serve_folder FOLDER PORTFILE LOGFILE\n");
        return 2;
    }
    loopback::Server server;
    if (server.port() <= 0 || !serve_files(server, argv[1]) || !write_port(argv[2], server.port()))
        return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::ofstream log(argv[3]);
    for (const auto &[path, count] : server.request_counts())
        log << count << " " << path << "\n";
    return log ? 0 : 1;
}
