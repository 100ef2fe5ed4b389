// The shader downloader: web addresses of shader item lists dropped on a drop target are fetched
// into the library's download folder, and each completed list is queued for its drop's receiver
// like a dropped file. Least real so far: the downloader only records each address with a
// reference on the receiver of its drop; nothing is fetched. State (download.cpp): the one
// downloader, made on the first dropped web address and kept until the program's end. Called
// by the texture drop target (drop_target.cpp) and the program's end.
#pragma once

#include <string>
#include <vector>

#include "library/drop_target.h"

class CShaderDownloader {
  public:
    // The downloader is made for the receiver of the first web address (one reference held).
    explicit CShaderDownloader(Quenor::CRecepteurTexture *receiver);
    ~CShaderDownloader(); // releases every receiver it holds
    CShaderDownloader(const CShaderDownloader &) = delete;
    CShaderDownloader &operator=(const CShaderDownloader &) = delete;

    // A list to fetch for the receiver of this drop, which the record holds a reference on.
    void addList(const char *address, Quenor::CRecepteurTexture *receiver);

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
