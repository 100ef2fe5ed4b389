// The shader downloader: web addresses of shader item lists dropped on a drop target are fetched
// into the library's download folder, and each completed list is queued for its drop's receiver
// like a dropped file. Built so far: the checks every address and every name of a list passes
// before anything is fetched (http and https only, plain local names inside the download
// folder), the folder walker, the search for the download folder (the folder holding "dl.xml")
// and the list reader. The downloader records each accepted address with a reference on the
// receiver of its drop; nothing is fetched yet. State (download.cpp): the one downloader, made
// on the first dropped web address and kept until the program's end. Called by the texture drop
// target (drop_target.cpp) and the program's end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "library/drop_target.h"

// Limits of a list: its file size and the names it may hold.
constexpr std::size_t download_list_bytes_max = 1024 * 1024;
constexpr std::size_t download_list_names_max = 256;
constexpr std::size_t download_name_bytes_max = 128;
constexpr int download_walk_depth_max = 8; // levels below the library root searched for "dl.xml"

// The local file name of an address's tail or of a list's name: percent-decoded once; "" when
// the result is not a plain library name (library_name_is_plain), holds "/" or "\", is empty,
// longer than 128 bytes or begins with ".", or the encoding is broken ("%" without two hex
// digits, "%00").
std::string download_local_name(const std::string &encoded);
// A local name as it goes into an address: every byte but letters, digits and "-._~"
// percent-encoded ("two words.SDR" gives "two%20words.SDR").
std::string download_name_in_address(const std::string &name);
// Whether an address may be fetched: "http://" or "https://" (letter case ignored), a host
// without user name or password, no "?" or "#", and a tail after the last "/" whose local name
// is plain.
bool download_address_acceptable(const char *address);

// A folder walker: walk calls onDirectory for each sub-folder and onFile for each other entry,
// in ascending byte order of the names, without following links (a link is passed to onFile);
// a call returning false ends the walk. The walk's own failures are runtime errors:
// "FindFirstFile fail" for a folder that cannot be opened, "FindNextFile fail" for a listing
// that breaks off.
class CRepertoire {
  public:
    virtual ~CRepertoire() = default;
    // Whether every entry was seen (the last call's answer).
    bool walk(const std::string &folder);
    virtual bool onDirectory(const std::string &folder, const std::string &name);
    virtual bool onFile(const std::string &folder, const std::string &name);
};

// The download folder below root: the first folder holding "dl.xml" (byte order, at most 8
// levels down, through no links and past folders that cannot be read); without one, root, where
// an empty "dl.xml" is then made.
std::string download_folder_find(const std::string &root);

class CShaderDownloader {
  public:
    // The downloader is made for the receiver of the first web address (one reference held).
    explicit CShaderDownloader(Quenor::CRecepteurTexture *receiver);
    ~CShaderDownloader(); // releases every receiver it holds
    CShaderDownloader(const CShaderDownloader &) = delete;
    CShaderDownloader &operator=(const CShaderDownloader &) = delete;

    // A list to fetch for the receiver of this drop, which the record holds a reference on. An
    // address that may not be fetched (download_address_acceptable) is refused: text 1070 on the
    // status line and a line in the error log, and no record.
    void addList(const char *address, Quenor::CRecepteurTexture *receiver);

    // The names of a list file, after its marker "#shader files", each between double quotes,
    // in order. The list is read whole or refused whole (runtime_error): a file that cannot be
    // read, empty or above 1 MiB, holding a zero byte, without the marker, with a quote left
    // open, more than 256 names, or a name whose local name is not plain.
    static std::vector<std::string> readShaderList(const std::string &path);

    struct ListRecord {
        std::string address;
        Quenor::CRecepteurTexture *receiver;
    };
    const std::vector<ListRecord> &lists() const { return lists_; }
    Quenor::CRecepteurTexture *receiver() const { return receiver_; }

  private:
    Quenor::CRecepteurTexture *receiver_;
    std::vector<ListRecord> lists_;
};

// Null until the first web address is dropped.
extern CShaderDownloader *shader_downloader;

// The downloader and its records gone (the program's end, before the windows go, and tests).
void shader_downloader_shutdown();
