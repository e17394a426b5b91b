// Per-user folders of the program: the program folder under $XDG_DATA_HOME,
// seeded from the installed read-only assets, and the default workspace in
// the XDG Documents folder.
#pragma once

#include <filesystem>

namespace xdg {

// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share.
std::filesystem::path DataHome();

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::filesystem::path ConfigHome();

// $XDG_CACHE_HOME when set to an absolute path, else $HOME/.cache.
std::filesystem::path CacheHome();

// The user's home folder ($HOME); empty when unknown.
std::filesystem::path HomeFolder();

// The per-user program folder: DataHome()/"Ombrix". Not created here.
std::filesystem::path ProgramFolder();

// The XDG Documents folder ($XDG_DOCUMENTS_DIR, else the entry of
// user-dirs.dirs); empty when none is configured or it does not exist, or
// when it is the home folder itself (the XDG way of saying "none").
std::filesystem::path DocumentsFolder();

// "OmbrixV4_Workspace" in the Documents folder, or in the home folder when
// there is no Documents folder.
std::filesystem::path DefaultWorkspace();

// The read-only assets of the installation: $OMBRIX_ASSETS_DIR when set,
// else share/ombrix beside the executable's bin folder, else the staged
// share/ombrix of the build tree the executable was built in, else
// /usr/local/share/ombrix or /usr/share/ombrix; empty when none exists.
std::filesystem::path InstalledAssetsFolder();
// The same search for a given executable ("/proc/self/exe" for this one).
std::filesystem::path AssetsFolderOf(const std::filesystem::path& executable);

// Makes the program folder and brings the program's own files in it up to
// date with the installed assets. A manifest in the folder records what was
// seeded (size, time and SHA-256 of each installed file), so later starts
// add new assets and replace those the installation changed, while a file
// the user changed, replaced or deleted there stays as the user left it, and
// files of the user's own are never touched. Returns false when the folder
// cannot be made, or a copy or the manifest fails (what did not land is
// tried again at the next start).
bool SeedProgramFolder(const std::filesystem::path& programFolder,
                       const std::filesystem::path& assetsFolder);

// The manifest's file name in the program folder.
inline constexpr char kAssetManifest[] = ".ombrix-assets";

}  // namespace xdg
