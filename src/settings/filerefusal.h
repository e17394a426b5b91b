#pragma once
// Why a file a user or a project names was not read, as the user reads it:
// what the name turned out to be, in the interface language.
#include <QtCore/QString>

#include "plat/file.h"

// "it is a pipe", "it is a folder", "it is a device", "it does not exist";
// "it cannot be read" for a regular file (or anything else) that failed.
QString FileRefusalText(plat::FileKind kind);

// "the picture is damaged or incomplete".
QString DamagedPictureText();

// One line of a list of files: "<path> (<reason>)".
QString FileRefusalLine(const QString& path, const QString& reason);
