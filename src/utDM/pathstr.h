#pragma once
// PathStr_S: a path with its separator, and status tests on it.

struct PathStr_S {
  char16_t separator = u'/';
  char16_t* path = nullptr;  // owned (malloc)

  PathStr_S() = default;
  explicit PathStr_S(const char16_t* text) { Set(text); }
  PathStr_S(const PathStr_S&) = delete;
  PathStr_S& operator=(const PathStr_S&) = delete;
  ~PathStr_S() { Free(); }

  // Takes a copy of text as the path.
  void Set(const char16_t* text);

  // The path's status is read on the path exactly as written. A path ending
  // in the separator (a bare root included), an empty path, or one longer than
  // the system's path limit is never found: it is neither folder nor file.
  bool IsFolder() const;
  bool IsFile() const;
  // -1 unless IsFile(); else the number of units up to and including the last
  // separator, where the file name starts.
  int NameStart() const;
  void Free();
};
