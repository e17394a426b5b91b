#include "settings/filerefusal.h"

#include "settings/langstring.h"

namespace {

enum : uint32_t {
  kStrPipe = 43630,     // "it is a pipe"
  kStrFolder = 43631,   // "it is a folder"
  kStrDevice = 43632,   // "it is a device"
  kStrMissing = 43633,  // "it does not exist"
  kStrUnread = 43634,   // "it cannot be read"
  kStrDamaged = 43635,  // "the picture is damaged or incomplete"
};

}  // namespace

QString FileRefusalText(plat::FileKind kind) {
  switch (kind) {
    case plat::FileKind::kPipe:
      return Lang(kStrPipe);
    case plat::FileKind::kFolder:
      return Lang(kStrFolder);
    case plat::FileKind::kDevice:
      return Lang(kStrDevice);
    case plat::FileKind::kMissing:
      return Lang(kStrMissing);
    case plat::FileKind::kRegular:
    case plat::FileKind::kOther:
      break;
  }
  return Lang(kStrUnread);
}

QString DamagedPictureText() {
  return Lang(kStrDamaged);
}

QString FileRefusalLine(const QString& path, const QString& reason) {
  return QStringLiteral("%1 (%2)").arg(path, reason);
}
