/*
 * Keeps the values of one settings key in memory and writes changes straight through to the plat
 * store. OpenKey loads the stored values into entries, which Entry then finds by name or adds. An
 * entry's setters change its own copy first and then call Write, which needs the owning CRegistry
 * to be open. The reading side converts between types, so a number can be read as text and a
 * decimal text as a number.
 */
#include "settings/registry.h"

#include <climits>
#include <string>

#include "utDM/textprim.h"

namespace {

std::u16string ToU16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The C library's decimal reading, clamped to int as _wtoi clamps.
int DecimalValue(const std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  long long v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // Stopping at 2147483648 keeps the next multiplication far from overflow, yet leaves room for
    // INT_MIN: "-2147483648" reads exactly, while the same digits without the sign give
    // 2147483647.
    if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

// ------------------------------------------------------------- CRegEntry

CRegEntry::CRegEntry(CRegistry* key) : m_key(key) {}

CRegEntry::~CRegEntry() = default;

bool CRegEntry::Write(const plat::RegValue& value) {
  if (!m_key || m_key->m_loading) return true;
  // The setter has already changed the entry, so after a false return it holds a value the store
  // did not take.
  if (!m_key->m_open) {
    m_key->m_lastError = "the key is not open";
    return false;
  }
  std::string error;
  if (!plat::RegSetValue(m_key->m_root, m_key->m_path, m_name, value, &error)) {
    m_key->m_lastError = error;
    return false;
  }
  return true;
}

void CRegEntry::Load(const plat::RegValue& value) {
  m_type = value.type;
  m_exists = true;
  m_text = value.text;
  m_number = value.number;
  m_bytes = value.bytes;
  m_list = value.list;
}

bool CRegEntry::SetText(const char16_t* text) {
  m_type = plat::kRegText;
  m_exists = true;
  m_text = text ? text : u"";
  return Write(plat::RegValue::Text(m_text));
}

bool CRegEntry::SetNumber(uint32_t number) {
  m_type = plat::kRegNumber;
  m_exists = true;
  m_number = number;
  return Write(plat::RegValue::Number(number));
}

bool CRegEntry::SetBinary(const uint8_t* bytes, size_t size) {
  if (size == 0 || !bytes) return true;
  m_type = plat::kRegBinary;
  m_exists = true;
  m_bytes.assign(bytes, bytes + size);
  return Write(plat::RegValue::Binary(m_bytes));
}

bool CRegEntry::SetMultiText(const char16_t* units, int count, bool keepList) {
  m_type = plat::kRegMultiText;
  m_exists = true;
  if (!keepList) {
    m_list.clear();
    if (units && count > 2) {
      // Drops one closing NUL. The units a, NUL, b, NUL give "a" and "b", and so does the same
      // text with a second NUL at the end, because the loop stops once pos reaches count.
      if (units[count - 1] == 0) --count;
      int pos = 0;
      while (pos < count) {
        int end = pos;
        while (end < count && units[end] != 0) ++end;
        m_list.emplace_back(units + pos, units + end);
        pos = end + 1;
      }
    }
  }
  return Write(plat::RegValue::MultiText(m_list));
}

const char16_t* CRegEntry::MultiTextAt(int i) const {
  if (i < 0 || i >= MultiTextCount()) return nullptr;
  return m_list[size_t(i)].c_str();
}

bool CRegEntry::SetMultiTextAt(int i, const char16_t* text) {
  if (i < 0 || i > MultiTextCount()) return false;
  // Copied before the list changes, since text may point into this very list.
  std::u16string t = text ? text : u"";
  if (i == MultiTextCount()) {
    m_list.push_back(std::move(t));
  } else {
    m_list[size_t(i)] = std::move(t);
  }
  return SetMultiText(nullptr, 0, true);
}

std::u16string CRegEntry::TextView() const {
  switch (m_type) {
    case plat::kRegText:
      return m_text;
    case plat::kRegNumber:
      return ToU16(std::to_string(m_number));
    case plat::kRegMultiText: {
      std::u16string joined;
      for (const auto& t : m_list) {
        joined += t;
        joined += u'\0';
      }
      return joined;
    }
    case plat::kRegBinary: {
      // The UTF-16 text the bytes hold, up to its NUL.
      std::u16string t;
      // Pairs are read low byte first, so 0x41 0x00 gives "A"; an odd last byte is ignored.
      for (size_t i = 0; i + 1 < m_bytes.size(); i += 2) {
        char16_t c = char16_t(m_bytes[i] | (m_bytes[i + 1] << 8));
        if (c == 0) break;
        t += c;
      }
      return t;
    }
    default:
      return {};
  }
}

const char16_t* CRegEntry::GetText() {
  // The converted text is kept in m_text so that the returned pointer outlives the call. The type
  // stays as it was, so the next call converts again.
  if (m_type != plat::kRegText) m_text = TextView();
  return m_text.c_str();
}

bool CRegEntry::GetBool() const {
  return RegEntryToInt(*this) != 0;
}

int RegEntryToInt(const CRegEntry& entry) {
  switch (entry.m_type) {
    case plat::kRegText:
    case plat::kRegBinary:
      return DecimalValue(entry.TextView());
    case plat::kRegNumber:
      // Values above INT_MAX turn negative: 4294967295 reads as -1.
      return static_cast<int>(entry.m_number);
    default:
      return 0;
  }
}

// ------------------------------------------------------------- CRegistry

CRegistry::CRegistry(int flags) : m_flags(flags) {}

CRegistry::~CRegistry() {
  CloseKey();
}

bool CRegistry::OpenKey(const char16_t* path, RegRoot root, int access) {
  std::u16string p = path ? path : u"";
  if (!SameNoAsciiCase(p, m_path)) {
    // Ends the life of every entry handed out for the former path, so references from Entry must
    // not be used past this point.
    m_entries.clear();
    m_path = p;
  }
  m_root = root;
  CloseKey();
  m_lastError.clear();
  bool opened = (m_flags & kRegCreateKey) ? plat::RegCreateKey(root, m_path, &m_lastError)
                                          : plat::RegKeyExists(root, m_path);
  if (!opened) {
    if (m_lastError.empty()) m_lastError = "the key does not exist";
    m_entries.clear();
    return false;
  }
  // Must come before LoadValues, which refuses to read a key that is not open.
  m_open = true;
  return LoadValues();
}

CRegEntry& CRegistry::Entry(const char16_t* name) {
  return Entry(std::u16string(name ? name : u""));
}

CRegEntry& CRegistry::Entry(const std::u16string& n) {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (SameNoAsciiCase((*it)->m_name, n)) return **it;
  }
  // Asking for an unknown name adds an entry in memory only; the store sees it once a setter runs.
  // Entries are held by pointer, so earlier references stay valid when the vector grows.
  m_entries.push_back(std::make_unique<CRegEntry>(this));
  m_entries.back()->m_name = n;
  return *m_entries.back();
}

bool CRegistry::LoadValues() {
  if (!m_open) return false;
  std::vector<plat::RegNamedValue> values;
  if (!plat::RegReadValues(m_root, m_path, &values)) return false;
  m_loading = true;
  for (const auto& nv : values) Entry(nv.name).Load(nv.value);
  m_loading = false;
  return true;
}

bool CRegistry::DeleteKey() {
  bool ok = plat::RegDeleteKeyTree(m_root, m_path, &m_lastError);
  // Closed even if the deletion failed, so setters on the remaining entries return false until the
  // key is opened again.
  CloseKey();
  return ok;
}
