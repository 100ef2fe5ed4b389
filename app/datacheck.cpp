// The data checker (see datacheck.h). No state: the catalogue it checks is loaded as the
// program's own.
#include "app/datacheck.h"

#include <exception>
#include <fstream>
#include <sstream>

#include "core/msg.h"

// The class of a conversion letter: i for integers, f for reals, s for texts, ? otherwise.
static char datacheck_class(char letter) {
    switch (letter) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
        return 'i';
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        return 'f';
    case 's':
        return 's';
    default:
        return '?';
    }
}

static std::string datacheck_classes(const std::string &letters) {
    std::string classes;
    for (char c : letters)
        classes += datacheck_class(c);
    return classes;
}

// One signature line against the loaded catalogue; "" when it holds, else the fault.
static std::string datacheck_signature(int block, int number, const std::string &expected) {
    const char **list = msg_block(block);
    if (!list || number < 0 || number >= msg_list_count(list))
        return "missing";
    const char *text = list[number];
    if (!text || !text[0])
        return "empty";
    char letters[64];
    msg_conversions(text, letters, sizeof letters);
    std::string found = letters;
    if (found.find('*') != std::string::npos || found.find('n') != std::string::npos)
        return "refused conversion";
    if (datacheck_classes(found) != datacheck_classes(expected))
        return "conversions " + found + " differ from " + expected;
    return "";
}

int datacheck_messages(const char *mes_path, const char *signatures_path, std::vector<std::string> *problems) {
    int count = 0;
    auto report = [&](const std::string &line) {
        ++count;
        if (problems)
            problems->push_back(line);
    };
    try {
        if (!msg_load_catalogue(mes_path, nullptr)) {
            report(std::string(mes_path) + ": cannot be read");
            return count;
        }
    } catch (const std::exception &e) {
        report(std::string(mes_path) + ": " + e.what());
        return count;
    }
    std::ifstream in(signatures_path);
    if (!in) {
        report(std::string(signatures_path) + ": cannot be read");
        return count;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        int block = -1, number = -1;
        fields >> block >> number;
        std::string expected, letter;
        while (fields >> letter)
            expected += letter;
        std::string fault = datacheck_signature(block, number, expected);
        if (!fault.empty())
            report(std::string(mes_path) + ": block " + std::to_string(block) + " number " +
                   std::to_string(number) + ": " + fault);
    }
    return count;
}
