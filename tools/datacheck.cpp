// datacheck: checks the shipped data files against the program's code. Usage: datacheck DATA
// [SOURCES]. One line per problem and exit 1, else "data check: 0 problems" and exit 0.
#include <cstdio>
#include <string>
#include <vector>

#include "app/datacheck.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: datacheck DATA [SOURCES]\n");
        return 2;
    }
    std::vector<std::string> problems;
    int count = datacheck_all(argv[1], argc > 2 ? argv[2] : nullptr, &problems);
    for (const std::string &p : problems)
        std::printf("%s\n", p.c_str());
    if (count) {
        std::printf("data check: %d problems\n", count);
        return 1;
    }
    std::printf("data check: 0 problems\n");
    return 0;
}
