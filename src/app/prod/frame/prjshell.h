#pragma once
// The shell's side of the project operations that the document and the
// dialogs share: the message of a project result code and the file side of
// importing project packages.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstdint>

class QWidget;

// Shows the message of a project result code, formatted with the project or
// file name where the message takes one; code 0 and unknown codes show
// nothing.
void ShowPrjError(int code, const QString& name);
// The string id of a code's message; 0 for code 0 and unknown codes.
uint32_t PrjErrStringId(int code);

// Asks for package files and imports each through the project command
// object, in the dialog's order; path receives each chosen file in turn and
// chosen all of them. The name the last import gave (empty when cancelled,
// or when the last one failed).
QString ImportPrjPackages(QString& path, QWidget* owner, QStringList* chosen = nullptr);
