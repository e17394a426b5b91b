#pragma once
// Application information: build date, notice, and the executable's file
// name and folder (the program folder).

struct AppInfo_S {
  char16_t* buildDate = nullptr;  // "2006/07/30"
  char16_t* notice = nullptr;
  char16_t* fileName = nullptr;  // the executable's file name
  char16_t* folder = nullptr;    // the executable's folder, ending in "/"
  int reserved = 0;

  // Counts constructions; a second one writes an assertion report.
  AppInfo_S();
  AppInfo_S(const AppInfo_S&) = delete;
  AppInfo_S& operator=(const AppInfo_S&) = delete;
  ~AppInfo_S() { Free(); }

  // Fills the record from /proc/self/exe; when that is not an existing file,
  // file name and folder stay null.
  void Init();
  void Free();
};

// The executable's folder ending in "/", or "" when it cannot be read. The
// text lives in a per-thread buffer overwritten by the next call.
const char16_t* GetExeFolder();
