// The extended attributes a user may set on a file (the user.* namespace:
// a desktop's tags, ratings and comments), carried over when a new file
// replaces the one that had them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// An attribute that could not be carried over, with the system's error.
struct LostAttr {
  std::string name;
  int error = 0;
};

// Copies every user attribute of the open file from onto the open file to;
// the attributes that could not be copied are returned. A file system that
// keeps no attributes on from has none to copy.
std::vector<LostAttr> CopyUserAttrs(int from, int to);

// The files whose attributes a replace could not carry over, with those
// attributes, gathered (from any thread) until the operation that replaced
// them takes them to name them to the user.
struct LostAttrs {
  std::filesystem::path file;
  std::vector<LostAttr> attrs;
};
void NoteLostAttrs(const std::filesystem::path& file, std::vector<LostAttr> attrs);
std::vector<LostAttrs> TakeLostAttrs();

// CopyUserAttrs, noting what it could not copy under file.
void KeepUserAttrs(int from, int to, const std::filesystem::path& file);

// Test hook: called with each attribute's name before it is copied; a
// non-zero errno makes that copy fail with it. Null: no fault.
using AttrFaultFn = int (*)(const std::string& name);
void SetAttrCopyFault(AttrFaultFn fn);

}  // namespace plat
