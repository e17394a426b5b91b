// Project packages (".qmm"): the program's own package format (read only) and
// zip archives (read through minizip, written through our zip writer).
// Every item and entry name is checked before anything is written: a package
// never writes outside the folder it is unpacked into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class prjProgress_I;

constexpr uint32_t PKG_MAGIC = 0x01AD8C12u;
constexpr int PKG_HEADER_BYTES = 520;  // 512 unread bytes, item count, magic
constexpr int PKG_ITEM_BYTES = 780;    // offset, size, 768-byte name, folder flag, 3 unread
constexpr int PKG_NAME_UNITS = 384;    // UTF-16 units of the name field
constexpr int PKG_COPY_CHUNK = 8092;   // bytes copied per read of an item's data

// One item record of the own format, decoded.
struct PkgItem_S {
  int32_t dataOffset = 0;  // from the start of the file
  int32_t dataSize = 0;
  std::u16string name;  // up to the first NUL, or all 384 units when none
  bool isFolder = false;
};

// Reads the 520-byte header; 0, or 1 when the file cannot be opened or is
// shorter than a header (the buffer is then untouched).
int ReadPkgHeader(const std::filesystem::path& pkg, uint8_t (&buf)[PKG_HEADER_BYTES]);

// Reads item record i (from 1); 0, or 1 when the file cannot be opened or
// record i lies past the header's count or the end of the file.
int ReadPkgItem(const std::filesystem::path& pkg, uint8_t (&buf)[PKG_ITEM_BYTES], int i);

// Decodes a raw item record.
PkgItem_S DecodePkgItem(const uint8_t (&buf)[PKG_ITEM_BYTES]);

// Unpacks item i to the target path (a folder item creates the folder, one
// level); 0, or 1 on any failure, also when the item's data does not lie
// inside the file. The target path is the caller's: it is not checked here.
int ExtractPkgItem(const std::filesystem::path& pkg, int i, const std::filesystem::path& target);

// Turns a stored item or entry name into a relative path below the unpack
// folder. "\" and "/" both separate; refused (false): an empty name, an
// absolute name, a drive name ("C:..."), any "." or ".." part, a NUL inside,
// or a name that is not valid UTF-16 / UTF-8.
bool PkgRelativePath(std::u16string_view name, std::filesystem::path* rel);
bool PkgRelativePath(std::string_view utf8Name, std::filesystem::path* rel);

// True when the file starts with an own-format header (magic in place).
bool IsOwnFormatPackage(const std::filesystem::path& pkg);

// Unpacks a whole package, own format or zip, into an existing empty folder.
// Every name, count, offset and size is checked against the file before the
// first byte is written: two entries of one name, a file that another entry
// needs as its folder, links and encrypted entries are refused, and so is
// content that expands more than PKG_BOMB_RATIO times over PKG_BOMB_FLOOR
// bytes or does not fit the folder's free space with a margin. No entry is
// unpacked past its declared size. Temporary files and locks of an
// interrupted save that older packages carry are left out. Returns a PrjErr:
// 0; 15 when the package cannot be read or is malformed or hostile; 3 when
// its content does not fit or a file cannot be written (a full disk); 2 when
// a folder cannot be made. On failure the folder may hold a part of the
// package: the caller unpacks into a staging folder and drops it.
int UnpackPackage(const std::filesystem::path& pkg, const std::filesystem::path& folder,
                  prjProgress_I* progress = nullptr);

constexpr uint64_t PKG_BOMB_RATIO = 200;
constexpr uint64_t PKG_BOMB_FLOOR = 64ull * 1024 * 1024;
constexpr uint64_t PKG_FREE_MARGIN = 32ull * 1024 * 1024;  // plus a sixteenth of the content

// Free bytes of the file system that holds a folder; replaceable so that
// tests need no small file system. Null restores the real one.
using PkgFreeSpaceFn = uint64_t (*)(const std::filesystem::path& folder);
void SetPkgFreeSpaceFn(PkgFreeSpaceFn fn);

// Writes the folder's contents as a zip package to the target: each folder as
// a folder entry followed by its contents, names relative to the folder; a
// sub-folder "image" (any letter case) at the top level is left out, and so
// are temporary files of interrupted copies and folder locks. The zip
// is written beside the target and renamed over it only when complete, so a
// failed export leaves an existing target as it was. Returns a PrjErr: 0, or
// 3 when the zip cannot be written (1 when a source file cannot be read).
int WritePrjZip(const std::filesystem::path& folder, const std::filesystem::path& target,
                prjProgress_I* progress = nullptr);
