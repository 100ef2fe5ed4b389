// The shader downloader: web addresses of shader item lists dropped on a drop target are fetched
// into the library's download folder, and each completed list is queued for its drop's receiver
// like a dropped file. Built so far: the checks every address and every name of a list passes
// before anything is fetched (http and https only, plain local names inside the download
// folder), the folder walker, the search for the download folder (the folder holding "dl.xml")
// and the list reader. Transfers run on a pool of three workers through the URL reader, into a
// temporary file of the download folder that is renamed into place only when whole, so a file
// present is a complete one and is never fetched again; a file named by two lists is fetched
// once. Completions and failures found on a worker go on a queue that a timer drains on the
// user-interface thread. Limits: a file up to 64 MiB (and the free space), a list file up to
// 1 MiB and 256 names, a list's files together up to 256 MiB.
//
// Threads: the downloader's mutex guards the list records, their counts and the set of names in
// transfer, and the hand-over queue; it may be held while a task is pushed, never the reverse.
// State (download.cpp): the one downloader, made on the first dropped web address and kept until
// the program's end. Called by the texture drop target (drop_target.cpp) and the program's end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/callback.h"
#include "library/drop_target.h"

// Limits of a list: its file size and the names it may hold.
constexpr std::size_t download_list_bytes_max = 1024 * 1024;
constexpr std::size_t download_list_names_max = 256;
constexpr std::size_t download_name_bytes_max = 128;
constexpr int download_walk_depth_max = 8; // levels below the library root searched for "dl.xml"
constexpr long long download_file_bytes_max = 64ll * 1024 * 1024;
constexpr long long download_list_total_max = 256ll * 1024 * 1024; // a list's files together
constexpr int download_workers = 3;
// The marker file of the download folder; the shipped library's "Web downloads" family holds one.
constexpr const char *download_marker_name = "dl.xml";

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

class CShaderDownloader : public CCallbackRecepteur {
  public:
    // The downloader is made for the receiver of the first web address (one reference held),
    // with its pool of three workers, in the download folder found below the library root (the
    // user folder; the given root in tests).
    explicit CShaderDownloader(Quenor::CRecepteurTexture *receiver);
    CShaderDownloader(Quenor::CRecepteurTexture *receiver, const std::string &library_root);
    // Stops every transfer (the readers' stop flag), joins the workers, removes the temporary
    // files left and releases every receiver it holds.
    ~CShaderDownloader() override;
    CShaderDownloader(const CShaderDownloader &) = delete;
    CShaderDownloader &operator=(const CShaderDownloader &) = delete;

    // A list to fetch for the receiver of this drop, which the record holds a reference on
    // until the list has completed there. An address that may not be fetched
    // (download_address_acceptable) is refused: text 1070 on the status line and a line in the
    // error log, and no record. A list whose files are all present completes before the call
    // returns. User-interface thread.
    void addList(const char *address, Quenor::CRecepteurTexture *receiver);

    // The names of a list file, after its marker "#shader files", each between double quotes,
    // in order. The list is read whole or refused whole (runtime_error): a file that cannot be
    // read, empty or above 1 MiB, holding a zero byte, without the marker, with a quote left
    // open, more than 256 names, or a name whose local name is not plain.
    static std::vector<std::string> readShaderList(const std::string &path);

    // The completions and failures the workers left, handed over on the user-interface thread:
    // a completed list goes to drop_queue_add_file with its receiver (unless that was revoked
    // since: then the status-line error), a failure is shown once on the status line. The
    // drain timer (0.1 s) calls it; it stops once no list is left.
    void drain();

    struct ListRecord {
        std::string address;
        Quenor::CRecepteurTexture *receiver;
    };
    std::vector<ListRecord> lists() const; // the lists not completed yet, in order
    Quenor::CRecepteurTexture *receiver() const { return receiver_; }
    const std::string &folder() const { return folder_; }

    struct Impl;

  private:
    Quenor::CRecepteurTexture *receiver_;
    std::string folder_;
    Impl *impl_;
};

// Null until the first web address is dropped.
extern CShaderDownloader *shader_downloader;

// The downloader and its records gone (the program's end, before the windows go, and tests).
void shader_downloader_shutdown();
