/*
 * Splits the command-line text into a key and value map in one pass from left to right. Parse
 * finds the borders, AddKey folds and stores each key, and the lookups fold their argument in the
 * same way so that both spellings meet. Words that look like absolute paths are stepped over and
 * yield no key.
 */
#include "settings/cmdline.h"

namespace {

int FindAny(const QString& s, int from, const char* chars) {
  for (int i = from; i < s.size(); ++i) {
    for (const char* c = chars; *c; ++c) {
      if (s[i] == QLatin1Char(*c)) return i;
    }
  }
  return -1;
}

// On this platform absolute paths start with "/": a word such as
// /home/u/trip.qmm must stay a file argument. Keys hold neither "/" nor ".".
bool IsPathWord(const QString& s, int slash) {
  if (slash > 0 && s[slash - 1] != u' ' && s[slash - 1] != u'"') return false;
  // The search stops at a colon, so in /file:/home/x.qmm the word is "file" and stays a key with a
  // path as its value.
  int end = FindAny(s, slash + 1, " :\"");
  QString word = s.mid(slash + 1, end < 0 ? -1 : end - slash - 1);
  return word.contains(u'/') || word.contains(u'.');
}

}  // namespace

CCmdLineParser::CCmdLineParser(const char16_t* text) {
  if (text) Parse(QString::fromUtf16(text));
}

CCmdLineParser::CCmdLineParser(const QString& text) {
  if (!text.isNull()) Parse(text);
}

CCmdLineParser::~CCmdLineParser() = default;

QString CCmdLineParser::Fold(const QString& key) const {
  return m_caseSensitive ? key : key.toLower();
}

void CCmdLineParser::AddKey(QString key, const QString& value) {
  key = Fold(key);
  if (key.isEmpty()) return;
  m_keys.emplace(key, value);  // a repeated key keeps its first value
}

void CCmdLineParser::Parse(const QString& text) {
  m_keys.clear();
  m_cmdLine = text;
  const QString& s = m_cmdLine;
  const int n = s.size();
  int i = 0;
  while (i < n) {
    int k = FindAny(s, i, "-/");
    if (k < 0 || k == n - 1) return;
    if (s[k] == u'/' && IsPathWord(s, k)) {
      // The whole path is skipped up to its blank or closing quote, so the "-" in
      // /home/u/my-trip.qmm does not start a key.
      bool quoted = k > 0 && s[k - 1] == u'"';
      int end = s.indexOf(quoted ? u'"' : u' ', k + 1);
      if (end < 0) return;
      i = end + 1;
      continue;
    }
    int keyEnd = FindAny(s, k + 1, " :");
    if (keyEnd < 0) {
      AddKey(s.mid(k + 1), QString(""));
      return;
    }
    QString key = s.mid(k + 1, keyEnd - k - 1);
    // A colon at the very end must be caught here, because the value code below reads the
    // character after it.
    if (s[keyEnd] == u' ' || keyEnd == n - 1) {
      AddKey(key, QString(""));
      i = keyEnd + 1;
      continue;
    }
    int v = keyEnd + 1;
    bool quoted = s[v] == u'"';
    if (quoted) ++v;
    int valueEnd = s.indexOf(quoted ? u'"' : u' ', v);
    if (valueEnd < 0) {
      AddKey(key, s.mid(v));
      return;
    }
    AddKey(key, s.mid(v, valueEnd - v));
    i = valueEnd + 1;
  }
}

bool CCmdLineParser::HasKeyName(const QString& key) const {
  return m_keys.count(Fold(key)) != 0;
}

const QString* CCmdLineParser::GetKeyValue(const QString& key) const {
  auto it = m_keys.find(Fold(key));
  return it == m_keys.end() ? nullptr : &it->second;
}
