#pragma once
// The program's own profile key and the recent projects kept below it: four
// values "File1" (newest) to "File4" in "Recent File List", written whenever
// the document's path name changes. Nothing shows them yet.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <string>

// The settings key below which the program keeps its profile sections
// (window layout, folder history, recent projects).
std::u16string AppProfileKeyPath();

// The recent projects, newest first; empty values are skipped.
QStringList ReadRecentProjects();

// Puts a project name on top of the list: an entry of the same name (letter
// case ignored, as project names are) goes, the list keeps four. Writes only
// when the list changed; false when the store refused the write.
bool AddRecentProject(const QString& name);
