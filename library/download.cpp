// The shader downloader (see download.h). State: the one downloader.
#include "library/download.h"

CShaderDownloader *shader_downloader = nullptr;

CShaderDownloader::CShaderDownloader(Quenor::CRecepteurTexture *receiver) : receiver_(receiver) {
    if (receiver_)
        receiver_->add_ref();
}

CShaderDownloader::~CShaderDownloader() {
    for (ListRecord &list : lists_)
        list.receiver->release();
    if (receiver_)
        receiver_->release();
}

void CShaderDownloader::addList(const char *address, Quenor::CRecepteurTexture *receiver) {
    if (!address || !receiver)
        return;
    lists_.push_back({address, receiver});
    receiver->add_ref();
}

void shader_downloader_shutdown() {
    delete shader_downloader;
    shader_downloader = nullptr;
}
