#pragma once
// Qt's readers (QImageReader, QFile) on a file a user or a project names,
// opened through the one check that refuses anything but a regular file, so
// no Qt reader ever waits on a pipe or a device.
#include <QtCore/QString>
#include <filesystem>
#include <system_error>

#include "plat/file.h"

class QFile;

namespace plat {

// Opens file (not yet open) for reading on the descriptor OpenRegularRead
// gives; the QFile closes it. Errors and *kind as OpenRegularRead.
std::error_code OpenRegularQFile(const std::filesystem::path& p, QFile* file,
                                 FileKind* kind = nullptr);

// The file system path of a path the program carries as text (UTF-8 bytes).
std::filesystem::path FsPathOf(const QString& path);

}  // namespace plat
