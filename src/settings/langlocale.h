#pragma once
// The locale of the interface language: the dates and month names a user
// reads follow the language the program speaks, not only the system's.
#include <QtCore/QLocale>

// The user's own locale when it speaks the interface language (so its date
// order is kept), else the language's main one; the C locale speaks none.
QLocale InterfaceLocale();
// The name of the interface language's string table ("de", "pt_BR"), the
// suffix of Qt's own translation files too.
const char* InterfaceLanguageName();
