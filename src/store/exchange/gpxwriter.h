// GPX 1.1 export of tracks: one trk per track in the caller's order, every
// point at level -1; the document on one line, UTF-8 with byte-order mark.
#pragma once

#include "utDM/ptrlist.h"

class kdzLine_C;

// False for an empty list, else the write result.
bool ExportGpx(ptrList_T<kdzLine_C>& lines, const char16_t* path);
