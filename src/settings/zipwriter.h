// Writer of zip archives with stored (uncompressed) entries: create, add files
// and folder entries one by one, close.
#pragma once

#include <cstdint>
#include <string>

#include "plat/file.h"

struct ZipWriter_S;

// Result codes.
enum : int {
  ZIP_OK = 0,
  ZIP_ERR_OPEN = 1,       // archive or source file cannot be opened or examined
  ZIP_ERR_NOMEM = 2,      // out of memory
  ZIP_ERR_WRITE = 3,      // a write to the archive failed
  ZIP_ERR_READ = 7,       // reading a source file failed
  ZIP_ERR_ARGS = 9,       // not a writer, unknown kind, missing, empty or too long name
  ZIP_ERR_CLOSED = 13,    // the archive is already closed
  ZIP_ERR_SEEK = 16,      // seeking in the archive failed
  ZIP_ERR_TOO_LARGE = 17  // entry or archive beyond the format's 4 GiB / 65534-entry limits
};

// Entry kinds.
enum : int {
  ZIP_KIND_FILE = 18,    // data read from the source path
  ZIP_KIND_FOLDER = 24,  // folder entry without data; the source is ignored
};

// Longest entry name, in bytes of UTF-8 (a folder's trailing "/" included).
constexpr int kZipMaxNameBytes = 259;

// Creates (or replaces) the archive file. On failure *out is null.
int ZipWriterCreate(ZipWriter_S** out, const char16_t* path);

// Creates the archive for the writer who as a new temporary file beside
// target (never through a file, link or pipe that is there), made by *made
// (plat::NewFile::Create); the caller commits *made once the archive is
// closed whole, which renames it over the target, or drops it.
int ZipWriterCreateBeside(ZipWriter_S** out, plat::NewFile* made, plat::Writer who,
                          const char16_t* target);

// Adds one entry. A file entry without a name takes the source path as its
// name; backslashes in names become "/", folder names get a trailing "/".
// A failed entry leaves the archive as it was before the call.
int ZipWriterAddEntry(ZipWriter_S* writer, const char16_t* entryName, const char16_t* sourcePath,
                      int kind);

// Writes the central directory and the end record, closes the file and frees
// the writer. Returns the last error of the writer's life (0 when every entry
// and the directory were written), or 9 for a bad writer.
int ZipWriterClose(ZipWriter_S* writer);
