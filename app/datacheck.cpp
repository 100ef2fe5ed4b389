// The data checker (see datacheck.h). No state: the catalogue it checks is loaded as the
// program's own.
#include "app/datacheck.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/commands.h"
#include "app/itf_reader.h"
#include "app/menu_file.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "platform/files.h"

// The class of a conversion letter: i for integers, f for reals, s for texts, ? otherwise.
static char datacheck_class(char letter) {
    // Variadic calls promote char to int, so c belongs with the integers. Signedness and base do
    // not matter either: a text may change %d to %x and still match its signature.
    switch (letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
        return 'i';
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        return 'f';
    case 's':
        return 's';
    default:
        return '?';
    }
}

// Maps one letter to one class and keeps the order, so "dsg" gives "isf". Two texts compare equal
// only if they take the same number of arguments, of the same classes, in the same order.
static std::string datacheck_classes(const std::string &letters) {
    std::string classes;
    for (char c : letters)
        classes += datacheck_class(c);
    return classes;
}

// One signature line against the loaded catalogue; "" when it holds, else the fault.
static std::string datacheck_signature(int block, int number, const std::string &expected) {
    const char **list = msg_block(block);
    // A block that msg_block does not know gives null, and number may be negative, so both are
    // tested before the list is indexed.
    if (!list || number < 0 || number >= msg_list_count(list))
        return "missing";
    const char *text = list[number];
    if (!text || !text[0])
        return "empty";
    char letters[64];
    msg_conversions(text, letters, sizeof letters);
    std::string found = letters;
    // This runs before the comparison, so listing such a conversion in the signature does not make
    // it pass. A * takes an extra int from the arguments, and n writes through a pointer.
    if (found.find('*') != std::string::npos || found.find('n') != std::string::npos)
        return "refused conversion";
    if (datacheck_classes(found) != datacheck_classes(expected))
        return "conversions " + found + " differ from " + expected;
    return "";
}

// Loads the catalogue as a side effect, and the later checks in this module look numbers up in
// that loaded copy. The result is the number of faults; problems may be null when only the count
// is wanted.
int datacheck_messages(const char *mes_path, const char *signatures_path,
                       std::vector<std::string> *problems) {
    int count = 0;
    auto report = [&](const std::string &line) {
        ++count;
        if (problems)
            problems->push_back(line);
    };
    try {
        // A catalogue that fails to load, by return value or by exception, counts as one fault and
        // ends the check, since every signature below is tested against the loaded texts.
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
        // The conversion letters stand as separate words and are joined here: the line "0 12 d s"
        // means block 0, number 12, expected "ds".
        while (fields >> letter)
            expected += letter;
        std::string fault = datacheck_signature(block, number, expected);
        if (!fault.empty())
            report(std::string(mes_path) + ": block " + std::to_string(block) + " number " +
                   std::to_string(number) + ": " + fault);
    }
    return count;
}

// ---- Sources, interface and menus -----------------------------------------------------------------

namespace {

// One row describes one argument of one call. A call with two catalogue numbers has two rows, as
// dlg_alert does for its arguments 0 and 3. With format set, the text must also have a line in the
// signature file.
struct CatalogueUse {
    const char *call;
    int block;
    bool format;
    int argument; // which argument holds the number (0 = the first)
};

// The calls that take a catalogue number, with the block they read.
const CatalogueUse catalogue_uses[] = {
    {"msg_text", 0, false, 0},        {"msg_text_hint", 1, false, 0},
    {"msg_text_b2", 2, false, 0},     {"msg_text_error", 3, false, 0},
    {"msg_format", 0, true, 0},       {"msg_format_hint", 1, true, 0},
    {"msg_format_b2", 2, true, 0},    {"msg_format_error", 3, true, 0},
    {"status_info_msg", 1, false, 0}, {"status_error_msg", 2, false, 0},
    {"dlg_alert", 0, false, 0},       {"dlg_alert", 0, false, 3},
    {"dlg_text_input", 0, false, 0},  {"dlg_text_input_msg_plain", 0, false, 0},
    {"progress_open", 0, false, 0},   {"progress_bar_init", 0, false, 2},
};

// The cast matters: isalnum is undefined for negative values, which a plain char holds for bytes
// above 127 where char is signed. The same applies to isspace and isdigit below.
bool is_name_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// The argument list's literal at position k after "name(", or -1 when it is not a plain number.
long literal_argument(const std::string &text, std::size_t open, int k) {
    // Each pass of the loop skips one argument and its comma, counting parentheses so that commas
    // of nested calls are ignored. For "(a, f(b, c), 42)" with k = 2, the first pass stops after
    // a, the second passes over the comma inside f, and the digits read are 42.
    std::size_t at = open + 1;
    for (int i = 0; i < k; ++i) {
        int depth = 0;
        for (; at < text.size(); ++at) {
            char c = text[at];
            if (c == '(')
                ++depth;
            else if (c == ')') {
                // A closing parenthesis at depth 0 ends the call itself, so it has fewer than k +
                // 1 arguments.
                if (depth-- == 0)
                    return -1;
            } else if (c == ',' && depth == 0)
                break;
        }
        if (at >= text.size())
            return -1;
        ++at;
    }
    while (at < text.size() && std::isspace((unsigned char)text[at]))
        ++at;
    std::size_t start = at;
    while (at < text.size() && std::isdigit((unsigned char)text[at]))
        ++at;
    // No digit at all means a variable, an expression or a negative number. The limit of six
    // digits keeps std::stol below from overflowing.
    if (at == start || at - start > 6)
        return -1;
    std::size_t end = at;
    while (end < text.size() && std::isspace((unsigned char)text[end]))
        ++end;
    // The digits must be the whole argument. "12 + n" and "0x10" both start with digits but are
    // refused here, because neither a comma nor a closing parenthesis follows.
    if (end >= text.size() || (text[end] != ',' && text[end] != ')'))
        return -1;
    return std::stol(text.substr(start, at - start));
}

// A file that cannot be opened gives an empty string, the same as an empty file; callers decide
// what that means.
std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the number as long, as literal_argument and strtol deliver it, so the range test happens
// before any narrowing.
std::string number_fault(int block, long number) {
    const char **list = msg_block(block);
    if (!list || number < 0 || number >= msg_list_count(list))
        return "missing";
    if (!list[number] || !list[number][0])
        return "empty";
    return "";
}

} // namespace

// Needs a loaded catalogue, since number_fault reads it. The search is purely textual: a number is
// checked only where it is written as a plain decimal literal in the call.
int datacheck_sources(const char *src_root, const char *signatures_path, std::vector<std::string> *problems) {
    std::set<std::pair<int, long>> signed_texts;
    {
        std::ifstream in(signatures_path);
        int block, number;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            // Lines without two leading numbers are skipped. If the file cannot be opened the set
            // stays empty, and format uses of existing texts are then reported as unsigned.
            if (fields >> block >> number)
                signed_texts.insert({block, number});
        }
    }
    int count = 0;
    // The report line names the file but no position in it, so a number used several times in one
    // file would give identical lines; each is counted once.
    std::set<std::string> reported;
    auto report = [&](const std::string &line) {
        if (!reported.insert(line).second)
            return;
        ++count;
        if (problems)
            problems->push_back(line);
    };
    namespace fs = std::filesystem;
    // Passing an error code keeps the filesystem calls that take it from throwing; a folder that
    // is absent is simply passed over.
    std::error_code ec;
    std::vector<fs::path> files;
    for (const char *folder : {"app", "core", "platform", "scene", "materials", "imagefiles", "render",
                               "preview", "jobs", "editors", "animation", "library", "plugins"}) {
        fs::path root = fs::path(src_root) / folder;
        if (!fs::is_directory(root, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string ext = it->path().extension().string();
            if (ext == ".cpp" || ext == ".h")
                files.push_back(it->path());
        }
    }
    // Directory iteration has no defined order; sorting makes the report come out the same on
    // every run.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::string text = read_all(file.string());
        std::string shown = fs::relative(file, src_root, ec).string();
        for (const CatalogueUse &use : catalogue_uses) {
            std::size_t name_length = std::strlen(use.call);
            for (std::size_t at = text.find(use.call); at != std::string::npos;
                 at = text.find(use.call, at + 1)) {
                // Skips a match that is only the tail of a longer name.
                if (at > 0 && is_name_char(text[at - 1]))
                    continue;
                std::size_t open = at + name_length;
                // The parenthesis must follow directly, which keeps "msg_text" from matching
                // inside "msg_text_hint(".
                if (open >= text.size() || text[open] != '(')
                    continue;
                long number = literal_argument(text, open, use.argument);
                if (number < 0)
                    continue;
                std::string where = shown + ": block " + std::to_string(use.block) + " number " +
                                    std::to_string(number) + ": ";
                std::string fault = number_fault(use.block, number);
                if (!fault.empty())
                    report(where + fault);
                else if (use.format && !signed_texts.count({use.block, number}))
                    report(where + "format use without a signature line");
            }
        }
    }
    return count;
}

// Needs a loaded catalogue. Title and item texts are all looked up in block 0.
int datacheck_interface(const char *itf_path, std::vector<std::string> *problems) {
    int count = 0;
    auto report = [&](const std::string &line) {
        ++count;
        if (problems)
            problems->push_back(line);
    };
    std::ifstream in(itf_path);
    if (!in) {
        report(std::string(itf_path) + ": cannot be read");
        return count;
    }
    std::string line;
    // Remembers the latest window line, only so that a fault can say which window it is in.
    int window = -1;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        long number = -1;
        if (key == "window:") {
            fields >> window;
            continue;
        }
        if (key == "title:") {
            fields >> number;
        } else if (key == "item:") {
            // id look x y w h text ...
            std::string field;
            // The text number is the seventh field after the key: "item: 5 1 10 20 80 16 204"
            // gives 204. A shorter line leaves number at -1 and is skipped below, as is a negative
            // text number.
            for (int i = 0; i < 7 && fields >> field; ++i)
                if (i == 6)
                    number = std::strtol(field.c_str(), nullptr, 10);
        } else {
            continue;
        }
        if (number < 0)
            continue;
        std::string fault = number_fault(0, number);
        if (!fault.empty())
            report(std::string(itf_path) + ": block 0 number " + std::to_string(number) + ": " + fault +
                   " (window " + std::to_string(window) + ")");
    }
    return count;
}

// Checks only that each function number is known to the dispatcher. A number used by several
// entries is reported for each of them.
int datacheck_menu(const char *mnu_path, std::vector<std::string> *problems) {
    int count = 0;
    std::string text = read_all(mnu_path);
    if (text.empty()) {
        ++count;
        if (problems)
            problems->push_back(std::string(mnu_path) + ": cannot be read");
        return count;
    }
    std::istringstream lines(text);
    std::string line, word;
    std::vector<int> functions;
    while (std::getline(lines, line)) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash); // the comments explain the keywords
        std::istringstream words(line);
        while (words >> word) {
            int command;
            // If no integer follows the keyword, the failed read also ends the loop for this line.
            if (word == "function" && words >> command)
                functions.push_back(command);
        }
    }
    for (int command : functions) {
        if (!cmd_in_table(command)) {
            ++count;
            if (problems)
                problems->push_back(std::string(mnu_path) + ": function " + std::to_string(command) +
                                    ": not in the dispatcher's table");
        }
    }
    return count;
}

int datacheck_all(const char *data_folder, const char *src_root, std::vector<std::string> *problems) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The readers change the current folder, so both paths are made absolute first.
    std::string data = fs::absolute(data_folder, ec).string();
    // A null or empty source folder leaves this empty, which skips the source check at the end.
    std::string sources = src_root && *src_root ? fs::absolute(src_root, ec).string() : "";
    int count =
        datacheck_messages((data + "/1.mes").c_str(), (data + "/message_signatures.txt").c_str(), problems);
    // The readers run on a copy, with the interface not up: a fault they find goes to the log.
    fs::path root = fs::temp_directory_path(ec) / ("datacheck-" + std::to_string(::getpid()));
    fs::remove_all(root, ec);
    fs::create_directories(root / "data", ec);
    for (const char *name : {"0.itf", "1.mes", "1.mnu"})
        fs::copy_file(fs::path(data) / name, root / "data" / name, fs::copy_options::overwrite_existing, ec);
    // The order matters: the program folder is set before dirs_init, and the old log is removed
    // before the readers start, so that the lines counted below come from this run. The program
    // folder and error_interface_up keep these values after the return.
    plat_set_program_folder(root.string());
    dirs_init();
    std::remove(error_log_path());
    error_interface_up = 0;
    msg_load_catalogue((root / "data" / "1.mes").c_str(), nullptr);
    itf_load_file(0, (root / "data" / "0.itf").c_str());
    menu_load_file(1);
    // A log that was never written reads as empty and adds nothing; otherwise each of its lines
    // counts as one fault.
    std::string log = read_all(error_log_path());
    if (!log.empty()) {
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            ++count;
            if (problems)
                problems->push_back("error log: " + line);
        }
    }
    // These checks read the original files but look texts up in the catalogue loaded just above,
    // so they must come after it.
    count += datacheck_interface((data + "/0.itf").c_str(), problems);
    count += datacheck_menu((data + "/1.mnu").c_str(), problems);
    if (!sources.empty())
        count += datacheck_sources(sources.c_str(), (data + "/message_signatures.txt").c_str(), problems);
    fs::remove_all(root, ec);
    return count;
}
