// Free disk space (see disk.h). State: the test override, -1 when off.
#include "platform/disk.h"

#include <sys/statvfs.h>

#include <atomic>

// Free-space queries answer the forced number when one is set and ask statvfs otherwise; being
// atomic, the number may change while another thread queries.
static std::atomic<long long> disk_override{-1};

bool plat_disk_free_bytes(const char *path, long long *bytes) {
    long long forced = disk_override.load();
    // Zero counts as forced, so tests can simulate a full disk.
    if (forced >= 0) {
        *bytes = forced;
        return true;
    }
    struct statvfs vfs;
    if (!path || ::statvfs(path, &vfs) != 0) return false;
    *bytes = (long long)vfs.f_bavail * (long long)vfs.f_frsize;
    return true;
}

void plat_disk_free_override(long long bytes) { disk_override.store(bytes < 0 ? -1 : bytes); }
