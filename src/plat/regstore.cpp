/*
 * Keeps a tree of keys and typed values in memory and mirrors it to a text file. There are two
 * hives: the user's, which can be changed, and a read-only bundle found in the data folders.
 * Readers bring a hive in line with its file through Sync, then look up the key. Writers go
 * through Change, which takes a lock file, syncs, edits the tree and saves it, or only marks it
 * dirty while a RegBatch is open. One recursive mutex guards both hives and the batch state.
 */
#include "plat/regstore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "plat/file.h"
#include "utDM/textprim.h"

namespace fs = std::filesystem;

namespace plat {

RegValue RegValue::Text(std::u16string t) {
  RegValue v;
  v.type = kRegText;
  v.text = std::move(t);
  return v;
}

RegValue RegValue::Number(uint32_t n) {
  RegValue v;
  v.type = kRegNumber;
  v.number = n;
  return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> b) {
  RegValue v;
  v.type = kRegBinary;
  v.bytes = std::move(b);
  return v;
}

RegValue RegValue::MultiText(std::vector<std::u16string> l) {
  RegValue v;
  v.type = kRegMultiText;
  v.list = std::move(l);
  return v;
}

// Only the field that belongs to the type is compared; leftovers in the other fields do not
// matter.
bool RegValue::operator==(const RegValue& o) const {
  if (type != o.type) return false;
  switch (type) {
    case kRegText:
      return text == o.text;
    case kRegNumber:
      return number == o.number;
    case kRegBinary:
      return bytes == o.bytes;
    case kRegMultiText:
      return list == o.list;
    default:
      return true;
  }
}

namespace {

// ---------------------------------------------------------------- the tree

struct Node {
  std::u16string name;
  std::vector<RegNamedValue> values;
  // Held by pointer, so a Node keeps its address when its siblings' vector grows.
  std::vector<std::unique_ptr<Node>> children;
};

// Splits a key path at "\"; false for an empty name inside the path.
bool SplitPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  parts->clear();
  // The empty path has no parts and stands for the root key.
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string part = path.substr(start, end == std::u16string::npos ? end : end - start);
    // A leading, trailing or doubled backslash makes an empty part, so "A\" is refused while "A\B"
    // gives two parts.
    if (part.empty()) return false;
    parts->push_back(std::move(part));
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

Node* FindChild(Node* n, const std::u16string& name) {
  for (auto& c : n->children) {
    if (SameNoAsciiCase(c->name, name)) return c.get();
  }
  return nullptr;
}

// With no parts this returns the root itself, so the result is null only when a named level is
// missing.
Node* FindKey(Node* root, const std::vector<std::u16string>& parts) {
  Node* n = root;
  for (const auto& p : parts) {
    n = FindChild(n, p);
    if (!n) return nullptr;
  }
  return n;
}

// Creates just the levels that are missing and reuses the others, so a section that occurs twice
// in a file ends up merged into one key.
Node* MakeKey(Node* root, const std::vector<std::u16string>& parts) {
  Node* n = root;
  for (const auto& p : parts) {
    Node* c = FindChild(n, p);
    if (!c) {
      n->children.push_back(std::make_unique<Node>());
      c = n->children.back().get();
      c->name = p;
    }
    n = c;
  }
  return n;
}

// A match is replaced in place and keeps its position and the spelling of its name. When a file
// gives the same name twice under one key, the last line wins.
void PutValue(Node* n, const std::u16string& name, const RegValue& v) {
  for (auto& nv : n->values) {
    if (SameNoAsciiCase(nv.name, name)) {
      nv.value = v;
      return;
    }
  }
  n->values.push_back({name, v});
}

// ---------------------------------------------------------- text encoding

void AppendUtf8(std::string& out, uint32_t cp) {
  // The range picks the length: U+20AC is below 0x10000 and becomes the three bytes E2 82 AC.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

const char kHex[] = "0123456789ABCDEF";

void AppendHex2(std::string& out, unsigned v) {
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendHex4(std::string& out, unsigned v) {
  AppendHex2(out, v >> 8);
  AppendHex2(out, v & 0xFF);
}

// Walks UTF-16 units; calls emit(code point, lone surrogate?).
template <class F>
void ForEachCodePoint(const std::u16string& s, F emit) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // A high surrogate directly followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. Any other surrogate is passed on alone and flagged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      emit(0x10000u + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00), false);
      ++i;
    } else {
      emit(uint32_t(c), c >= 0xD800 && c <= 0xDFFF);
    }
  }
}

// A double-quoted string with C-like escapes; text stays readable UTF-8.
std::string Quote(const std::u16string& s) {
  std::string out = "\"";
  ForEachCodePoint(s, [&](uint32_t cp, bool lone) {
    // A lone surrogate has no valid UTF-8 form. Written as four hex digits, it comes back from
    // Unquote as the same unit.
    if (lone) {
      out += "\\u";
      AppendHex4(out, cp);
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '"') {
      // Line breaks have to be escaped too, because Parse reads the file line by line and a value
      // must stay on one.
      out += "\\\"";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      // Unquote reads exactly two digits here, so a digit that follows in the text cannot be
      // mistaken for part of the escape.
      out += "\\x";
      AppendHex2(out, cp);
    } else {
      AppendUtf8(out, cp);
    }
  });
  out += '"';
  return out;
}

// A key name inside a [section] line: "%" escapes what could not stand there.
std::string EscapeKeyName(const std::u16string& s) {
  std::string out;
  ForEachCodePoint(s, [&](uint32_t cp, bool lone) {
    if (lone) {
      out += "%u";
      // "u" is not a hex digit, so UnescapeKeyName can tell this form from the two-digit one.
      AppendHex4(out, cp);
    } else if (cp == '%' || cp == '\\' || cp < 0x20 || cp == 0x7F) {
      // A backslash inside a name becomes %5C and so stays apart from the path separator. "]"
      // needs no escape, as Parse looks for it only at the end of the line.
      out += '%';
      AppendHex2(out, cp);
    } else {
      AppendUtf8(out, cp);
    }
  });
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly this many digits and fails when the string ends sooner. After a bad digit *v holds
// a partial result, so use it only on success.
bool ParseHex(const std::string& s, size_t pos, int digits, unsigned* v) {
  if (pos + digits > s.size()) return false;
  *v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(s[pos + i]);
    if (d < 0) return false;
    *v = *v * 16 + unsigned(d);
  }
  return true;
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    // The reverse of the join in ForEachCodePoint: 0x1F600 leaves 0xF600, which splits into 0x3D
    // and 0x200 and gives D83D DE00.
    cp -= 0x10000;
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
  } else {
    out += char16_t(cp);
  }
}

// Decodes one UTF-8 sequence at pos; invalid bytes give U+FFFD.
uint32_t DecodeUtf8(const std::string& s, size_t* pos) {
  unsigned char c = static_cast<unsigned char>(s[*pos]);
  int extra;
  uint32_t cp;
  if (c < 0x80) {
    ++*pos;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    ++*pos;
    return 0xFFFD;
  }
  size_t p = *pos + 1;
  for (int i = 0; i < extra; ++i, ++p) {
    // A cut-off sequence uses up only its first byte. In C3 22 the quote after the bad byte is
    // therefore still seen and can end the string.
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) {
      *pos += 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[p]) & 0x3F);
  }
  *pos = p;
  // Four bytes can hold more than Unicode allows: F4 90 80 80 decodes to 0x110000 and is replaced.
  return cp > 0x10FFFF ? 0xFFFD : cp;
}

// Reads a quoted string starting at s[*pos] == '"'; *pos ends after the
// closing quote.
bool Unquote(const std::string& s, size_t* pos, std::u16string* out) {
  out->clear();
  // On failure *pos stays where it was, while *out may already hold part of the text.
  if (*pos >= s.size() || s[*pos] != '"') return false;
  size_t i = *pos + 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      // DecodeUtf8 moves i past the whole sequence itself, so the step at the end of the loop must
      // be skipped.
      AppendUtf16(*out, DecodeUtf8(s, &i));
      continue;
    }
    if (++i >= s.size()) return false;
    unsigned v;
    switch (s[i]) {
      case '\\':
        *out += u'\\';
        break;
      case '"':
        *out += u'"';
        break;
      case 'n':
        *out += u'\n';
        break;
      case 'r':
        *out += u'\r';
        break;
      case 't':
        *out += u'\t';
        break;
      case 'x':
        if (!ParseHex(s, i + 1, 2, &v)) return false;
        *out += char16_t(v);
        // i stands on the "x". Two steps bring it to the last digit, and the step after the switch
        // moves it past the escape.
        i += 2;
        break;
      case 'u':
        if (!ParseHex(s, i + 1, 4, &v)) return false;
        *out += char16_t(v);
        i += 4;
        break;
      default:
        // An unknown escape fails the whole string, so the line counts as damaged instead of being
        // read with altered text.
        return false;
    }
    ++i;
  }
  return false;
}

bool UnescapeKeyName(const std::string& s, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '%') {
      AppendUtf16(*out, DecodeUtf8(s, &i));
      continue;
    }
    unsigned v;
    if (i + 1 < s.size() && s[i + 1] == 'u') {
      if (!ParseHex(s, i + 2, 4, &v)) return false;
      // Skips the whole escape from its percent sign: six characters for %uD83D, three for %5C.
      i += 6;
    } else {
      if (!ParseHex(s, i + 1, 2, &v)) return false;
      i += 3;
    }
    *out += char16_t(v);
  }
  // An empty name is refused here, as SplitPath does for paths given by callers.
  return !out->empty();
}

// ------------------------------------------------------------ file format

const char kFileHeader[] =
    "; Ombrix settings, UTF-8. Each [key] is followed by its values:\n"
    "; \"name\"=\"text\", \"name\"=number:7, \"name\"=hex:01,ff, \"name\"=multi:\"a\",\"b\"\n";

void WriteNode(std::string& out, const Node& n, const std::string& path, bool isRoot) {
  // Each key below the root gets its section even without values, or an empty key would be gone
  // after the next load. The root appears as "[]" and only when it has values of its own.
  if (!isRoot || !n.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& nv : n.values) {
      out += Quote(nv.name);
      out += '=';
      const RegValue& v = nv.value;
      switch (v.type) {
        case kRegText:
          out += Quote(v.text);
          break;
        case kRegNumber:
          out += "number:" + std::to_string(v.number);
          break;
        case kRegBinary:
          out += "hex:";
          // No bytes leave a bare "hex:", which ParseValue reads back as an empty value. An empty
          // list works the same way with "multi:".
          for (size_t i = 0; i < v.bytes.size(); ++i) {
            if (i) out += ',';
            AppendHex2(out, v.bytes[i]);
          }
          break;
        case kRegMultiText:
          out += "multi:";
          for (size_t i = 0; i < v.list.size(); ++i) {
            if (i) out += ',';
            out += Quote(v.list[i]);
          }
          break;
        default:
          break;
      }
      out += '\n';
    }
  }
  for (const auto& c : n.children) {
    std::string sub = EscapeKeyName(c->name);
    // Top-level keys get no leading backslash; Parse would take one for an empty first name and
    // reject the section.
    WriteNode(out, *c, isRoot ? sub : path + "\\" + sub, false);
  }
}

std::string Serialize(const Node& root) {
  std::string out = kFileHeader;
  WriteNode(out, root, "", true);
  return out;
}

void SkipBlanks(const std::string& s, size_t* i) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
}

bool StartsAt(const std::string& s, size_t i, const char* word) {
  // i may equal the size, which simply does not match, but compare throws when i lies beyond it.
  // ParseValue never moves i past the end.
  return s.compare(i, std::strlen(word), word) == 0;
}

// Succeeds only if the whole line is used up. On failure name and v may be partly filled, so the
// caller must not store them.
bool ParseValue(const std::string& line, std::u16string* name, RegValue* v) {
  size_t i = 0;
  SkipBlanks(line, &i);
  if (!Unquote(line, &i, name)) return false;
  SkipBlanks(line, &i);
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  SkipBlanks(line, &i);
  *v = RegValue();
  if (i < line.size() && line[i] == '"') {
    v->type = kRegText;
    if (!Unquote(line, &i, &v->text)) return false;
  } else if (StartsAt(line, i, "number:")) {
    v->type = kRegNumber;
    i += 7;
    SkipBlanks(line, &i);
    size_t start = i;
    uint64_t n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      n = n * 10 + unsigned(line[i] - '0');
      // Checking after each digit keeps n far from overflowing 64 bits. 4294967295 passes;
      // 4294967296 fails at its last digit.
      if (n > 0xFFFFFFFFull) return false;
      ++i;
    }
    if (i == start) return false;
    v->number = uint32_t(n);
  } else if (StartsAt(line, i, "hex:")) {
    v->type = kRegBinary;
    i += 4;
    SkipBlanks(line, &i);
    while (i < line.size()) {
      unsigned b;
      if (!ParseHex(line, i, 2, &b)) return false;
      v->bytes.push_back(uint8_t(b));
      i += 2;
      SkipBlanks(line, &i);
      if (i < line.size() && line[i] == ',') {
        ++i;
        SkipBlanks(line, &i);
        // A comma promises another byte, so "hex:01," is an error and not a shorter value.
        if (i >= line.size()) return false;
      } else {
        break;
      }
    }
  } else if (StartsAt(line, i, "multi:")) {
    v->type = kRegMultiText;
    i += 6;
    SkipBlanks(line, &i);
    while (i < line.size()) {
      std::u16string t;
      if (!Unquote(line, &i, &t)) return false;
      v->list.push_back(std::move(t));
      SkipBlanks(line, &i);
      if (i < line.size() && line[i] == ',') {
        ++i;
        SkipBlanks(line, &i);
        if (i >= line.size()) return false;
      } else {
        break;
      }
    }
  } else {
    return false;
  }
  SkipBlanks(line, &i);
  return i == line.size();
}

// Parses the whole file; lines that cannot be read are skipped and reported
// through the return value (false = damaged).
bool Parse(const std::string& text, Node* root) {
  bool ok = true;
  // Null until a section line has been read; values before the first section have no key to go to
  // and count as damage.
  Node* cur = nullptr;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Also lets files with CRLF line ends through. Blanks inside names and texts are not at risk,
    // as a bracket or quote closes them.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    size_t i = 0;
    SkipBlanks(line, &i);
    if (i == line.size() || line[i] == ';' || line[i] == '#') continue;
    if (line[i] == '[') {
      // Reset first, so that the values under an unreadable section line are not filed under the
      // key before it.
      cur = nullptr;
      if (line.back() != ']') {
        ok = false;
        continue;
      }
      // The line both starts with "[" and ends with "]", so it has at least two characters from i
      // on and the length cannot go below zero.
      std::string inner = line.substr(i + 1, line.size() - i - 2);
      std::vector<std::u16string> parts;
      bool good = true;
      if (!inner.empty()) {
        size_t start = 0;
        for (;;) {
          // Split before unescaping: a backslash that belongs to a name stands here as %5C and is
          // not taken for a separator.
          size_t end = inner.find('\\', start);
          std::u16string part;
          if (!UnescapeKeyName(inner.substr(start, end == std::string::npos ? end : end - start),
                               &part)) {
            good = false;
            break;
          }
          parts.push_back(std::move(part));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
      if (!good) {
        ok = false;
        continue;
      }
      cur = MakeKey(root, parts);
      continue;
    }
    std::u16string name;
    RegValue v;
    if (!cur || !ParseValue(line, &name, &v)) {
      ok = false;
      continue;
    }
    PutValue(cur, name, v);
  }
  return ok;
}

// ---------------------------------------------------------------- hives

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  // Device and inode are part of it because a file renamed over the old one can have the same size
  // and time. Two missing files compare equal.
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtimeNs == o.mtimeNs;
  }
};

FileId StatFile(const fs::path& p) {
  FileId id;
  struct stat st;
  // Whatever makes stat fail, the file then counts as not existing.
  if (::stat(p.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return id;
}

struct Hive {
  fs::path file;
  bool valid = false;  // the tree holds what the file holds
  // State of the file when the tree was last loaded or saved; Sync compares it with the file's
  // present state.
  FileId id;
  bool unreadable = false;  // the file exists but could not be read
  std::string readError;
  bool damaged = false;  // some lines could not be read
  Node root;
};

// Recursive, because a RegBatch holds it for its whole life while the same thread calls the Reg
// functions, which lock it again.
std::recursive_mutex g_mutex;
Hive g_user;
Hive g_bundle;
// Number of open batches, one inside the other. Only the outermost takes the file lock and saves.
int g_batchDepth = 0;
bool g_batchDirty = false;
// The batch did not get the file lock. Its changes reach the tree, but Commit refuses to write
// them and hands out g_batchError.
bool g_batchFailed = false;
std::string g_batchError;
int g_lockFd = -1;

std::string ErrnoText(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

void Load(Hive& h, const fs::path& file) {
  h.file = file;
  h.root = Node();
  h.unreadable = false;
  h.readError.clear();
  h.damaged = false;
  // Taken before reading. If the file changes during the read, the stored id is the older one and
  // the next Sync loads again.
  h.id = StatFile(file);
  h.valid = true;
  // A missing file is not an error: it gives a valid, empty tree, the normal state before the
  // first save.
  if (!h.id.exists) return;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    h.unreadable = true;
    h.readError = ErrnoText("cannot open", file, errno);
    return;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      h.unreadable = true;
      h.readError = ErrnoText("cannot read", file, errno);
      ::close(fd);
      return;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  // The lines that could be read are still used; the flag makes Save put the old file aside first.
  h.damaged = !Parse(text, &h.root);
}

// Brings the hive in line with the file now named by the environment.
void Sync(Hive& h, const fs::path& file) {
  if (g_batchDepth > 0 && &h == &g_user && h.valid) return;  // the batch owns the tree
  // The path is checked as well, since the environment that names it can change while the program
  // runs.
  if (h.valid && h.file == file && h.id == StatFile(file)) return;
  Load(h, file);
}

fs::path ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored. The order is XDG_CONFIG_HOME, HOME, the password entry of the
  // user, then /tmp.
  if (x && *x && x[0] == '/') return fs::path(x);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config";
  if (struct passwd* pw = ::getpwuid(::getuid())) return fs::path(pw->pw_dir) / ".config";
  return fs::path("/tmp");
}

// Creates the missing folders of a path, private to the user.
bool MakeDirs(const fs::path& dir, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // The parents come first. The root folder is its own parent, and the comparison ends the
  // recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (!MakeDirs(dir.parent_path(), error)) return false;
  }
  // Another process may create the folder between the check and this call, so EEXIST is accepted.
  // The check below then catches a plain file of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = ErrnoText("cannot create folder", dir, errno);
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    if (error) *error = "not a folder: " + dir.string();
    return false;
  }
  return true;
}

// Writes a whole file through a new temporary file beside it (never through
// a file or link planted there), flushed to the disk and renamed over it.
bool WriteReplacing(const fs::path& file, const std::string& data, std::string* error) {
  NewFile out;
  if (std::error_code ec = out.Create(Writer::kSettings, file, 0600)) {
    if (error) *error = ErrnoText("cannot create a file in", file.parent_path(), ec.value());
    return false;
  }
  std::error_code ec;
  if (!out.Out().WriteAll(data.data(), data.size())) {
    // If errno is 0, EIO stands in for it; an error code of 0 would make the failed write look
    // like success.
    ec = std::error_code(errno ? errno : EIO, std::generic_category());
    out.Abandon();
  } else {
    ec = out.Commit(true);
  }
  if (ec && error) *error = ErrnoText("cannot write", file, ec.value());
  return !ec;
}

// Writes the user hive: temporary file, fsync, rename, fsync of the folder.
bool Save(Hive& h, std::string* error) {
  // The tree is empty because the read failed, not because the file is. Writing it would wipe out
  // settings that are still there.
  if (h.unreadable) {
    if (error) *error = h.readError + " (not overwritten)";
    return false;
  }
  fs::path dir = h.file.parent_path();
  if (!MakeDirs(dir, error)) return false;
  if (h.damaged && h.id.exists) {
    // Keep the lines we could not read for the user rather than drop them.
    fs::path aside = h.file;
    aside += ".damaged";
    std::ifstream in(h.file, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      if (error) *error = ErrnoText("cannot read", h.file, errno);
      return false;
    }
    // The copy must succeed before the hive itself is replaced; otherwise the old file stays as it
    // is.
    if (!WriteReplacing(aside, old, error)) return false;
  }
  if (!WriteReplacing(h.file, Serialize(h.root), error)) return false;
  // The rename is a change to the folder, so the folder is flushed as well as the file.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // Takes on the identity of the file just written, so that the next Sync does not mistake it for
  // someone else's change and load it again.
  h.id = StatFile(h.file);
  h.damaged = false;
  h.valid = true;
  return true;
}

// Serialises writers of several processes on the store's lock file.
int AcquireLock(const fs::path& file, std::string* error) {
  fs::path dir = file.parent_path();
  if (!MakeDirs(dir, error)) return -1;
  // For registry.ini this is registry.lock. The hive cannot serve as its own lock, because each
  // save puts a new file in its place and a lock on the old one would no longer keep others out.
  fs::path lock = dir / (file.stem().string() + ".lock");
  File lockFile;
  if (std::error_code ec = lockFile.OpenLock(lock)) {
    if (error) *error = ErrnoText("cannot open", lock, ec.value());
    return -1;
  }
  const int fd = lockFile.Release();
  // Waits until the other holder lets go; a signal only restarts the wait.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      if (error) *error = ErrnoText("cannot lock", lock, errno);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

void ReleaseLock(int fd) {
  // Accepts -1, which a batch passes on when it never got the lock.
  if (fd >= 0) ::close(fd);  // closing drops the flock
}

fs::path FindBundleFile() {
  std::vector<fs::path> dirs;
  const char* d = std::getenv("XDG_DATA_DIRS");
  std::string list = (d && *d) ? d : "/usr/local/share/:/usr/share/";
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ':')) {
    if (!item.empty() && item[0] == '/') dirs.emplace_back(item);
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An executable at /opt/x/bin/app adds /opt/x/share. It comes last, so the folders from the
  // environment win.
  if (!ec) dirs.push_back(exe.parent_path().parent_path() / "share");
  for (const auto& dir : dirs) {
    fs::path p = dir / "ombrix" / "bundle.ini";
    if (fs::is_regular_file(p, ec)) return p;
  }
  // The empty path cannot be found by StatFile, so the bundle hive then loads as an empty tree.
  return {};
}

// Call with g_mutex held and keep it while using the result: a later Sync may rebuild the tree and
// leave pointers into it dangling.
Hive& SyncedHive(RegRoot root) {
  if (root == RegRoot::LocalMachine) {
    Sync(g_bundle, FindBundleFile());
    return g_bundle;
  }
  Sync(g_user, RegUserStoreFile());
  return g_user;
}

// Runs one change of the user hive and writes it (or leaves it to the batch).
template <class F>
bool Change(RegRoot root, std::string* error, F apply) {
  // When apply returns false nothing is saved and the tree stays marked as valid, so apply must
  // fail before it changes anything.
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (root == RegRoot::LocalMachine) {
    if (error) *error = "the machine-wide settings are read-only";
    return false;
  }
  // The batch already holds the file lock and saves at its end, so a change here only edits the
  // tree and marks it dirty.
  if (g_batchDepth > 0) {
    Sync(g_user, RegUserStoreFile());
    if (!apply(g_user.root, error)) return false;
    g_batchDirty = true;
    return true;
  }
  fs::path file = RegUserStoreFile();
  int fd = AcquireLock(file, error);
  if (fd < 0) return false;
  // Must come after the lock. Synced earlier, the tree could miss what another process saved in
  // between, and the save below would undo it.
  Sync(g_user, file);
  bool ok = apply(g_user.root, error);
  if (ok && !Save(g_user, error)) {
    g_user.valid = false;  // reread what the file really holds
    ok = false;
  }
  ReleaseLock(fd);
  return ok;
}

}  // namespace

fs::path RegUserStoreFile() {
  return ConfigHome() / "ombrix" / "registry.ini";
}

fs::path RegBundleFile() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return FindBundleFile();
}

bool RegKeyExists(RegRoot root, const std::u16string& path) {
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return FindKey(&SyncedHive(root).root, parts) != nullptr;
}

bool RegCreateKey(RegRoot root, const std::u16string& path, std::string* error) {
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) {
    if (error) *error = "invalid key path";
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // An existing key needs no write and no file lock, and it succeeds even in the read-only hive.
    // The mutex is free again before Change, which does no harm as MakeKey accepts a key that has
    // appeared meanwhile.
    if (FindKey(&SyncedHive(root).root, parts)) return true;
  }
  return Change(root, error, [&](Node& tree, std::string*) {
    MakeKey(&tree, parts);
    return true;
  });
}

bool RegReadValues(RegRoot root, const std::u16string& path, std::vector<RegNamedValue>* out) {
  out->clear();
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Node* n = FindKey(&SyncedHive(root).root, parts);
  // An unknown key gives false; a key without values gives true and an empty list.
  if (!n) return false;
  *out = n->values;
  return true;
}

bool RegSubKeys(RegRoot root, const std::u16string& path, std::vector<std::u16string>* out) {
  out->clear();
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) return false;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Node* n = FindKey(&SyncedHive(root).root, parts);
  if (!n) return false;
  // Direct children only, by plain name and not by path, in the order they were created or read.
  for (const auto& c : n->children) out->push_back(c->name);
  return true;
}

bool RegSetValue(RegRoot root, const std::u16string& path, const std::u16string& name,
                 const RegValue& value, std::string* error) {
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) {
    if (error) *error = "invalid key path";
    return false;
  }
  // WriteNode has no text form for other types. The line would end after "=" and count as damaged
  // on the next load.
  if (value.type != kRegText && value.type != kRegNumber && value.type != kRegBinary &&
      value.type != kRegMultiText) {
    if (error) *error = "unknown value type";
    return false;
  }
  return Change(root, error, [&](Node& tree, std::string* err) {
    Node* n = FindKey(&tree, parts);
    // Keys are not created on the way; RegCreateKey has to come first.
    if (!n) {
      if (err) *err = "the key does not exist";
      return false;
    }
    PutValue(n, name, value);
    return true;
  });
}

bool RegDeleteValue(RegRoot root, const std::u16string& path, const std::u16string& name,
                    std::string* error) {
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) {
    if (error) *error = "invalid key path";
    return false;
  }
  return Change(root, error, [&](Node& tree, std::string* err) {
    Node* n = FindKey(&tree, parts);
    if (!n) {
      if (err) *err = "the key does not exist";
      return false;
    }
    for (auto it = n->values.begin(); it != n->values.end(); ++it) {
      if (SameNoAsciiCase(it->name, name)) {
        // Erasing makes the iterator unusable, so the loop must end here.
        n->values.erase(it);
        return true;
      }
    }
    if (err) *err = "the value does not exist";
    return false;
  });
}

bool RegDeleteKeyTree(RegRoot root, const std::u16string& path, std::string* error) {
  std::vector<std::u16string> parts;
  // The root has no parent to be erased from, so the empty path is refused.
  if (!SplitPath(path, &parts) || parts.empty()) {
    if (error) *error = "invalid key path";
    return false;
  }
  return Change(root, error, [&](Node& tree, std::string* err) {
    std::vector<std::u16string> parentParts(parts.begin(), parts.end() - 1);
    Node* parent = FindKey(&tree, parentParts);
    if (parent) {
      for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
        if (SameNoAsciiCase((*it)->name, parts.back())) {
          // The parent owns the node, so this also frees all keys and values below it.
          parent->children.erase(it);
          return true;
        }
      }
    }
    if (err) *err = "the key does not exist";
    return false;
  });
}

RegBatch::RegBatch() {
  // Held until the destructor, so other threads wait for the whole batch, and it must end on the
  // thread that began it.
  g_mutex.lock();
  if (g_batchDepth++ > 0) return;
  g_batchDirty = false;
  g_batchFailed = false;
  g_batchError.clear();
  fs::path file = RegUserStoreFile();
  // A constructor cannot return the error, so it is kept for Commit, which reports it only if
  // something was changed.
  g_lockFd = AcquireLock(file, &g_batchError);
  if (g_lockFd < 0) g_batchFailed = true;
  // Checked by hand, because Sync trusts a valid user tree once the depth is above zero and would
  // not look at the file. It comes after the lock, so the last save of another process is
  // included.
  g_user.valid = g_user.valid && g_user.file == file && g_user.id == StatFile(file);
  if (!g_user.valid) Load(g_user, file);
}

bool RegBatch::Commit(std::string* error) {
  // A second call does nothing and returns true, also when the first one failed. This lets the
  // destructor call Commit in any case.
  if (m_done) return true;
  m_done = true;
  // An inner batch writes nothing; its changes stay in the shared tree until the outermost one
  // commits.
  if (g_batchDepth > 1) return true;
  bool ok = true;
  if (g_batchDirty) {
    if (g_batchFailed) {
      if (error) *error = g_batchError;
      ok = false;
    } else {
      ok = Save(g_user, error);
    }
    if (!ok) g_user.valid = false;  // drop the changes that were not written
    g_batchDirty = false;
  }
  // Let go even if nothing was changed, so other processes need not wait for the destructor.
  ReleaseLock(g_lockFd);
  g_lockFd = -1;
  return ok;
}

RegBatch::~RegBatch() {
  // Leaving the scope saves pending changes; it does not roll them back. The result is lost here,
  // so call Commit directly to learn of a failure. It must run before the depth drops, as it uses
  // the depth to recognise the outermost batch.
  Commit();
  --g_batchDepth;
  g_mutex.unlock();
}

}  // namespace plat
