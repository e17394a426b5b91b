#pragma once
// CCmdLineParser: splits the program's command line into keys and values. A
// key starts with "-" or "/" and ends at a blank or ":"; a value follows the
// colon, in double quotes or up to the next blank. Keys compare in lower
// case, and the first value of a repeated key stays. A word that starts with
// "/" and is a path (it holds another "/" or a "." before any blank or
// colon) is a file argument, not a key.
#include <QString>
#include <map>

class CCmdLineParser {
 public:
  // Parses the text at once; a null text gives an empty parser.
  explicit CCmdLineParser(const char16_t* text = nullptr);
  explicit CCmdLineParser(const QString& text);
  virtual ~CCmdLineParser();

  // True when the key was given (it is lower-cased first).
  bool HasKeyName(const QString& key) const;
  // The key's value, an empty text for a key given without one, or null when
  // the key was not given. Valid while the parser lives.
  const QString* GetKeyValue(const QString& key) const;

  const QString& CommandLine() const { return m_cmdLine; }

 private:
  void Parse(const QString& text);
  void AddKey(QString key, const QString& value);
  QString Fold(const QString& key) const;

  QString m_cmdLine;
  std::map<QString, QString> m_keys;
  int m_caseSensitive = 0;
};
