// CSV export of tracks: a header line, then one row per logged point with a
// running index, UTF-8 without byte-order mark.
#pragma once

#include "utDM/ptrlist.h"

class kdzLine_C;

// Sorts the caller's list in place by start time (untimed tracks last),
// then writes. False for an empty list, else the write result.
bool ExportCsv(ptrList_T<kdzLine_C>& lines, const char16_t* path);
