/*
 * Passes the descriptor that OpenRegularRead checked on to a QFile; f gives it up only after the
 * QFile's open succeeds, so the two never both keep it.
 */
#include "plat/regularqfile.h"

#include <QtCore/QFile>
#include <cerrno>

namespace plat {

std::error_code OpenRegularQFile(const std::filesystem::path& p, QFile* file, FileKind* kind) {
  File f;
  if (std::error_code ec = OpenRegularRead(p, &f, kind)) return ec;
  if (!file->open(f.Descriptor(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return std::error_code(EIO, std::generic_category());
  f.Release();  // the QFile owns it now
  return {};
}

std::filesystem::path FsPathOf(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

}  // namespace plat
