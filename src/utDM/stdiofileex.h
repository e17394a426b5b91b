#pragma once
// CStdioFileEx: text file that writes UTF-16 little-endian with a byte-order
// mark (flag modeWriteUnicode) or text converted to the code page, and reads
// either kind line by line.
#include <cstdio>
#include <string>

class CStdioFileEx {
 public:
  // Open flags (values of the classic file class, plus the class's own).
  enum : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    modeWriteUnicode = 0x20000,
  };
  static constexpr int kCodePageUtf8 = 65001;

  CStdioFileEx() = default;
  CStdioFileEx(const CStdioFileEx&) = delete;
  CStdioFileEx& operator=(const CStdioFileEx&) = delete;
  virtual ~CStdioFileEx();

  // Opens the file. A text-mode read of a file that starts with FF FE reads
  // it as UTF-16. On failure returns false and, when given, *osError gets
  // errno.
  // Reading only: write flags fail with EINVAL (a file to write is Attached).
  virtual bool Open(const char16_t* path, unsigned flags, int* osError = nullptr);
  // Writes to a descriptor open for writing (made by the program's creation
  // path), which it takes over and closes, also on failure.
  bool Attach(int fd, unsigned flags, int* osError = nullptr);
  // modeWriteUnicode: FF FE at position 0, then the units as they are (line
  // feeds stay line feeds). Otherwise the text in the code page (UTF-8 here).
  // False when the file is not open or the write failed.
  virtual bool WriteString(const char16_t* text);
  // One line without its line end (CR LF, CR or LF); false at end of file.
  virtual bool ReadString(std::u16string& line);
  // False when flushing or closing failed.
  bool Close();
  bool IsOpen() const { return m_file != nullptr; }

  unsigned char m_bIsUnicodeText = 0;  // the file being read is UTF-16
  unsigned m_nFlags = 0;               // flags of the last open
  int m_nFileCodePage = -1;            // -1: the system code page (UTF-8)

 private:
  FILE* m_file = nullptr;
};
