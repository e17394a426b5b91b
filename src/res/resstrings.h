#pragma once
// The interface string tables, one JSON object per language (string id ->
// text), embedded as the Qt resource ":/strings/<name>.json".

// Registers the embedded tables with Qt's resource system. Safe to call more
// than once; static linking can otherwise drop the registration.
void ResInitStrings();
