/*
 * Builds an archive by appending entries, each a local header followed by the unchanged file
 * bytes. The checksum and final size are known only after the copy, so the header is written
 * twice: first as a placeholder, then again in place at the same length. The writer's written
 * count marks the end of the last good entry, and a failed entry is cut back to it. Finished
 * entries stay listed in memory until ZipWriterClose turns them into the directory behind the
 * data. Errors stick in the writer, so closing reports a failure even when later entries went in.
 */
#include "settings/zipwriter.h"

#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "plat/file.h"
#include "utDM/utf.h"

namespace {

constexpr uint32_t kWriterMagic = 0x5A495057;  // "WPIZ"
constexpr size_t kCopyBuffer = 16384;
// Two bytes of tag, two of length and the 13 that LocalHeader puts after them: a flag byte and
// three 4-byte times. CentralHeader stores one time, hence 2 + 2 + 5 = 9 below. Both must change
// together with those functions, since the size limits are computed from them.
constexpr uint16_t kLocalExtraLen = 17;
constexpr uint16_t kCentralExtraLen = 9;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;  // reserved as the Zip64 marker
constexpr size_t kMaxEntries = 0xFFFE;    // 0xFFFF is the Zip64 marker

struct ZipEntry_S {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosTime = 0;  // date in the high half
  uint32_t crc = 0;
  uint32_t compSize = 0;
  uint32_t size = 0;
  uint32_t extAttr = 0;
  uint32_t offset = 0;
  // One bit for each of the three times in the local header; the central header repeats the value
  // though it carries just the modification time.
  uint8_t utFlags = 7;
  int32_t mtime = 0, atime = 0, ctime = 0;
  std::string name;  // UTF-8, "/" separators
};

}  // namespace

struct ZipWriter_S {
  uint32_t magic = kWriterMagic;
  bool closed = false;
  plat::File file;
  uint64_t written = 0;  // also the next local header's offset
  int lastError = ZIP_OK;
  std::vector<ZipEntry_S> entries;
  unsigned char buffer[kCopyBuffer];
};

namespace {

// Appends integers low byte first, as the zip format wants them whatever the host's byte order:
// 0x04034B50 becomes 50 4B 03 04.
struct Out {
  std::string b;
  void U16(uint32_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char((v >> 8) & 0xFF));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
};

// UTF-16 to UTF-8; false on an unpaired surrogate.
bool NameToUtf8(const char16_t* s, std::string& out) {
  out.clear();
  for (; *s; ++s) {
    uint32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate at the end of the name meets the terminating zero here and fails, so the
      // read stays inside the string. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (s[1] < 0xDC00 || s[1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
      ++s;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

std::filesystem::path NativePath(const char16_t* p) {
  return std::filesystem::path(::ToUtf8(p));
}

// MS-DOS date and time of a moment in local time, as zip tools expect; the
// format cannot hold years outside 1980 to 2107.
uint32_t DosTime(time_t t) {
  struct tm tm {};
  // Both fallbacks give 1980-01-01 00:00: months and days count from 1 in this format, so a plain
  // zero would be no date.
  if (!localtime_r(&t, &tm)) return (1u << 5 | 1u) << 16;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) {
    year = 2107;
    tm = {};
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  // Seconds are kept in steps of two. 2024-05-17 13:45:31 packs its date as 44, 5, 17 = 0x58B1 and
  // its time as 13, 45, 15 = 0x6DAF.
  const uint32_t date =
      (uint32_t(year - 1980) << 9) | (uint32_t(tm.tm_mon + 1) << 5) | uint32_t(tm.tm_mday);
  const uint32_t time =
      (uint32_t(tm.tm_hour) << 11) | (uint32_t(tm.tm_min) << 5) | uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

// The flags come as a parameter because the placeholder also carries the data-descriptor bit. The
// length depends on the name alone, so the second version covers the first exactly.
std::string LocalHeader(const ZipEntry_S& e, uint16_t flags) {
  Out o;
  o.U32(0x04034B50);
  o.U16(20);
  o.U16(flags);
  o.U16(e.method);
  o.U16(e.dosTime & 0xFFFF);
  o.U16(e.dosTime >> 16);
  o.U32(e.crc);
  o.U32(e.compSize);
  o.U32(e.size);
  o.U16(uint16_t(e.name.size()));
  o.U16(kLocalExtraLen);
  o.b += e.name;
  // Extended timestamp: modification, access and creation times.
  o.b += "UT";
  o.U16(13);
  o.b.push_back(char(e.utFlags));
  o.U32(uint32_t(e.mtime));
  o.U32(uint32_t(e.atime));
  o.U32(uint32_t(e.ctime));
  return o.b;
}

std::string CentralHeader(const ZipEntry_S& e) {
  Out o;
  o.U32(0x02014B50);
  o.U16(0x0B17);
  o.U16(20);
  o.U16(e.flags);
  o.U16(e.method);
  o.U16(e.dosTime & 0xFFFF);
  o.U16(e.dosTime >> 16);
  o.U32(e.crc);
  o.U32(e.compSize);
  o.U32(e.size);
  o.U16(uint16_t(e.name.size()));
  o.U16(kCentralExtraLen);
  o.U16(0);  // comment
  o.U16(0);  // disk number start
  o.U16(0);  // internal attributes
  o.U32(e.extAttr);
  o.U32(e.offset);
  o.b += e.name;
  o.b += "UT";
  o.U16(5);
  o.b.push_back(char(e.utFlags));
  o.U32(uint32_t(e.mtime));
  return o.b;
}

uint64_t CentralSize(const std::vector<ZipEntry_S>& entries) {
  uint64_t n = 0;
  for (const auto& e : entries) n += 46 + e.name.size() + kCentralExtraLen;
  return n;
}

bool ValidWriter(const ZipWriter_S* w) {
  return w && w->magic == kWriterMagic;
}

// Records the code for ZipWriterClose; no later success clears it.
int Fail(ZipWriter_S* w, int code) {
  w->lastError = code;
  return code;
}

// Cuts the archive back to where the failed entry began.
void Rollback(ZipWriter_S* w, uint64_t start) {
  // The position must return to start too, because the next entry is written at the current
  // position.
  if (!w->file.Truncate(start) || !w->file.Seek(start)) w->lastError = ZIP_ERR_SEEK;
}

}  // namespace

int ZipWriterCreate(ZipWriter_S** out, const char16_t* path) {
  if (!out) return ZIP_ERR_ARGS;
  *out = nullptr;
  if (!path || !*path) return ZIP_ERR_ARGS;
  auto* w = new (std::nothrow) ZipWriter_S;
  if (!w) return ZIP_ERR_NOMEM;
  // The archive goes where the user chose, through a link if that is one.
  if (w->file.OpenWrite(NativePath(path), plat::File::Create::kReplace, 0666, true)) {
    delete w;
    return ZIP_ERR_OPEN;
  }
  *out = w;
  return ZIP_OK;
}

int ZipWriterCreateBeside(ZipWriter_S** out, plat::NewFile* made, plat::Writer who,
                          const char16_t* target) {
  if (!out) return ZIP_ERR_ARGS;
  *out = nullptr;
  if (!made || !target || !*target) return ZIP_ERR_ARGS;
  auto* w = new (std::nothrow) ZipWriter_S;
  if (!w) return ZIP_ERR_NOMEM;
  if (made->Create(who, NativePath(target))) {
    delete w;
    return ZIP_ERR_OPEN;
  }
  // *made keeps the file's lock and name until the caller's commit.
  w->file = std::move(made->Out());
  *out = w;
  return ZIP_OK;
}

int ZipWriterAddEntry(ZipWriter_S* w, const char16_t* entryName, const char16_t* sourcePath,
                      int kind) {
  if (!ValidWriter(w)) return ZIP_ERR_ARGS;
  if (w->closed) return ZIP_ERR_CLOSED;
  if (kind != ZIP_KIND_FILE && kind != ZIP_KIND_FOLDER) return Fail(w, ZIP_ERR_ARGS);
  const char16_t* name = entryName;
  if (!name && kind == ZIP_KIND_FILE) name = sourcePath;
  if (!name || !*name) return Fail(w, ZIP_ERR_ARGS);

  ZipEntry_S e;
  if (!NameToUtf8(name, e.name) || e.name.empty()) return Fail(w, ZIP_ERR_ARGS);
  for (char& c : e.name)
    if (c == '\\') c = '/';
  if (kind == ZIP_KIND_FOLDER && e.name.back() != '/') e.name.push_back('/');
  if (e.name.size() > size_t(kZipMaxNameBytes)) return Fail(w, ZIP_ERR_ARGS);
  // Only a name with a non-ASCII byte needs the UTF-8 flag; pure ASCII reads the same either way.
  for (unsigned char c : e.name)
    if (c >= 0x80) {
      e.flags = kFlagUtf8;
      break;
    }

  plat::File src;
  uint64_t srcSize = 0;
  if (kind == ZIP_KIND_FILE) {
    if (!sourcePath || !*sourcePath) return Fail(w, ZIP_ERR_OPEN);
    plat::FileInfo info;
    if (src.OpenRead(NativePath(sourcePath)) || !src.Info(&info) || !info.regular)
      return Fail(w, ZIP_ERR_OPEN);
    srcSize = info.size;
    const bool readOnly = !info.ownerWritable;
    // The high half holds Unix mode bits (regular file, owner read, and owner write unless
    // read-only), the low half the DOS read-only bit. A writable file gets 0x81800000, a read-only
    // one 0x81000001.
    e.extAttr =
        (readOnly ? 0x01u : 0u) | (uint32_t(0x8000 | 0x0100 | (readOnly ? 0 : 0x0080)) << 16);
    e.dosTime = DosTime(time_t(info.modified));
    e.mtime = int32_t(info.modified);
    e.atime = int32_t(info.accessed);
    e.ctime = int32_t(info.created);
  } else {
    const time_t now = ::time(nullptr);
    e.extAttr = 0x41C00010;
    e.dosTime = DosTime(now);
    e.mtime = e.atime = e.ctime = int32_t(now);
  }

  // The format holds 32-bit sizes and offsets and 16-bit entry counts: refuse
  // rather than write an archive that readers take for corrupt.
  const uint64_t start = w->written;
  const uint64_t headerLen = 30 + e.name.size() + kLocalExtraLen;
  // The limit covers the whole finished archive: the data so far, this entry, the directory with
  // this entry in it and the 22-byte end record. ZipWriterClose can therefore store its 32-bit
  // size and offset without checking again.
  const uint64_t dirAfter = CentralSize(w->entries) + 46 + e.name.size() + kCentralExtraLen;
  if (w->entries.size() >= kMaxEntries || srcSize >= kMax32 ||
      start + headerLen + srcSize + dirAfter + 22 >= kMax32) {
    return Fail(w, ZIP_ERR_TOO_LARGE);
  }
  e.offset = uint32_t(start);
  e.size = e.compSize = uint32_t(srcSize);

  // Provisional header, rewritten with the CRC and sizes once the data is in.
  const std::string provisional = LocalHeader(e, uint16_t(e.flags | kFlagDataDescriptor));
  if (!w->file.WriteAll(provisional.data(), provisional.size())) {
    Rollback(w, start);
    return Fail(w, ZIP_ERR_WRITE);
  }

  uint64_t copied = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  if (src.IsOpen()) {
    int err = ZIP_OK;
    for (;;) {
      // The loop ends on an empty read, not at srcSize, so a file that shrinks or grows meanwhile
      // is recorded with the length really copied.
      const long long k = src.Read(w->buffer, kCopyBuffer);
      if (k < 0) {
        err = ZIP_ERR_READ;
        break;
      }
      if (k == 0) break;
      crc = crc32(crc, w->buffer, uInt(k));
      copied += uint64_t(k);
      // A file that grew while it is copied may still pass the limits.
      if (copied >= kMax32 || start + headerLen + copied + dirAfter + 22 >= kMax32) {
        err = ZIP_ERR_TOO_LARGE;
        break;
      }
      if (!w->file.WriteAll(w->buffer, size_t(k))) {
        err = ZIP_ERR_WRITE;
        break;
      }
    }
    src.Close();
    if (err != ZIP_OK) {
      Rollback(w, start);
      return Fail(w, err);
    }
  }

  e.crc = uint32_t(crc);
  e.size = e.compSize = uint32_t(copied);
  // The finished header drops the data-descriptor bit because the real CRC and sizes now stand in
  // it.
  const std::string final = LocalHeader(e, e.flags);
  const uint64_t end = start + headerLen + copied;
  if (!w->file.Seek(start)) {
    Rollback(w, start);
    return Fail(w, ZIP_ERR_SEEK);
  }
  if (!w->file.WriteAll(final.data(), final.size())) {
    Rollback(w, start);
    return Fail(w, ZIP_ERR_WRITE);
  }
  // Back behind the data, where the next entry or the directory is appended.
  if (!w->file.Seek(end)) {
    Rollback(w, start);
    return Fail(w, ZIP_ERR_SEEK);
  }
  // The entry is listed and written is advanced last, so a failure in any step above leaves both
  // as they were.
  try {
    w->entries.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    Rollback(w, start);
    return Fail(w, ZIP_ERR_NOMEM);
  }
  w->written = end;
  return ZIP_OK;
}

int ZipWriterClose(ZipWriter_S* w) {
  if (!ValidWriter(w)) return ZIP_ERR_ARGS;
  if (!w->closed) {
    std::string dir;
    for (const auto& e : w->entries) dir += CentralHeader(e);
    Out end;
    end.U32(0x06054B50);
    end.U16(0);
    end.U16(0);
    // Entries on this disk and in total, equal in an archive of one part. The kMaxEntries check
    // keeps the count within 16 bits.
    end.U16(uint16_t(w->entries.size()));
    end.U16(uint16_t(w->entries.size()));
    end.U32(uint32_t(dir.size()));
    end.U32(uint32_t(w->written));
    end.U16(0);
    dir += end.b;
    if (!w->file.WriteAll(dir.data(), dir.size()))
      w->lastError = ZIP_ERR_WRITE;
    else
      w->written += dir.size();
    w->closed = true;
  }
  // The file is closed before the result is read, because a failing close also counts as a failed
  // write. The writer is freed whatever the result, so the caller's pointer is dead after this
  // call.
  if (!w->file.Close()) w->lastError = ZIP_ERR_WRITE;
  const int result = w->lastError;
  w->magic = 0;
  delete w;
  return result;
}
