// The program's own temporary folders (thumbnails of the user's photos, KMZ
// staging): <cache>/ombrix/tmp/<process id>-<random>, each locked by its instance
// while it lives. They go at a normal exit and on SIGTERM, SIGINT and SIGHUP;
// those of an instance that died otherwise are swept at the next start.
#pragma once

#include <filesystem>

namespace plat {

// $XDG_CACHE_HOME/ombrix/tmp (or ~/.cache/ombrix/tmp); empty when unknown.
std::filesystem::path TempRoot();

// Makes a new, empty folder readable by this user only under TempRoot() and
// locks it for this process; empty on failure. The first call also arranges
// the removal of this process's folders on a termination signal.
std::filesystem::path MakeTempFolder();

// Deletes a folder made by MakeTempFolder with its contents and gives up its
// lock; other paths are left alone.
void RemoveTempFolder(const std::filesystem::path& folder);

// Deletes the folders under TempRoot() of instances that are gone: neither
// locked nor named after a running process. Returns how many went.
int SweepTempFolders();

}  // namespace plat
