// Free disk space of the platform's file system, with a test seam: tests set the number of free
// bytes that every query then answers, since a full disk cannot be made on demand.
#pragma once

// Free bytes available to the user on the file system holding path (statvfs: f_bavail x
// f_frsize); false when the system cannot tell.
bool plat_disk_free_bytes(const char *path, long long *bytes);

// Test control: every query answers bytes from now on; a negative value goes back to statvfs.
void plat_disk_free_override(long long bytes);
