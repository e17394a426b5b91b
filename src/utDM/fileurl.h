#pragma once
// The address a page gets for a local file.
#include <string>
#include <string_view>

// "file://" and the path as UTF-8 with every byte but letters, digits,
// "-", ".", "_", "~" and "/" percent-encoded; a path without a leading "/"
// gets one. The address holds nothing that a quoted attribute, a CSS
// url(""), a script string or a URL parser would read as anything but the
// path ("'", "\", "#", "?", "%", blanks and line ends included), so it goes
// into any of them as it is. The page's own script makes the same address
// from a path (qmFileUrl).
std::u16string FileUrl(std::u16string_view path);
