#pragma once
// "Tag Selector": a small tool window that stays on top beside the
// destination dialog, lists the tag words in use and appends a clicked word
// to the dialog's tags field.
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The tags text with the word appended: unchanged when the word is empty or
// already one of the text's words (exact comparison); else after one blank
// when the text is not empty.
QString AppendTagWord(const QString& text, const QString& word);
// The destination set's tag words in use (use count above 0), in its order.
QStringList TagWordsInUse();

class CTagSelectorDlg : public QDialog {
  Q_OBJECT
 public:
  // The target is not owned; a target that is gone takes no words.
  CTagSelectorDlg(QLineEdit* target, QWidget* parent);
  ~CTagSelectorDlg() override;

  // Lists the words in use again.
  void Fill();
  QListWidget* List() const { return m_list; }
  QPushButton* CloseButton() const { return m_close; }

  // A click on a word: appends the selected word to the target.
  void OnClickWord();

 private:
  QListWidget* m_list;
  QPushButton* m_close;
  QPointer<QLineEdit> m_target;
};
