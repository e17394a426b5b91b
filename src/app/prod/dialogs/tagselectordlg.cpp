/*
 * Offers the tag words in use as a clickable list and adds the clicked one to a line edit that
 * belongs to another window. Fill takes a snapshot of the words, and OnClickWord passes the
 * field's text and the word through AppendTagWord and writes the result back. Close only hides the
 * window, so it can be shown again, with a list as old as the last Fill.
 */
#include "app/prod/dialogs/tagselectordlg.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <vector>

#include "settings/langstring.h"
#include "store/command/destset.h"

namespace {

constexpr uint32_t kStrCaption = 326;
constexpr uint32_t kStrClose = 165;

}  // namespace

QString AppendTagWord(const QString& text, const QString& word) {
  if (word.isEmpty()) return text;
  const std::u16string t = text.toStdU16String();
  std::vector<std::u16string> words;
  // The loop has no step of its own: ParseTagWord adds to words and returns the position to go on
  // from.
  for (size_t pos = 0; pos < t.size();) pos = ParseTagWord(t, pos, words);
  const std::u16string w = word.toStdU16String();
  // Whole words are compared, not parts of the text: when "red" is the only word there, adding
  // "re" gives "red re", while adding "red" changes nothing.
  for (const auto& have : words)
    if (have == w) return text;
  return text.isEmpty() ? word : text + u' ' + word;
}

QStringList TagWordsInUse() {
  QStringList out;
  for (const DestTagWord_S& w : DestSet_C::g_GetDestSet().TagWords())
    if (w.useCount > 0) out << QString::fromStdU16String(w.word);
  return out;
}

CTagSelectorDlg::CTagSelectorDlg(QLineEdit* target, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_target(target) {
  setObjectName(QStringLiteral("CTagSelectorDlg"));
  setWindowTitle(Lang(kStrCaption));
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("TagWords"));
  // Icon mode with wrapping sets the words side by side in rows, and Adjust lays them out again
  // when the window is resized.
  m_list->setViewMode(QListView::IconMode);
  m_list->setFlow(QListView::LeftToRight);
  m_list->setWrapping(true);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setSpacing(4);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_close = new QPushButton(Lang(kStrClose), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* box = new QVBoxLayout(this);
  box->addWidget(m_list, 1);
  box->addLayout(buttons);
  // itemClicked also comes for a word that is already selected, which a selection signal would not
  // report.
  connect(m_list, &QListWidget::itemClicked, this, [this] { OnClickWord(); });
  connect(m_close, &QPushButton::clicked, this, &QDialog::hide);
  // The tags field keeps the keyboard: clicks here must not take it away.
  setAttribute(Qt::WA_ShowWithoutActivating);
  Fill();
  resize(360, 140);
}

CTagSelectorDlg::~CTagSelectorDlg() = default;

void CTagSelectorDlg::Fill() {
  m_list->clear();
  m_list->addItems(TagWordsInUse());
}

void CTagSelectorDlg::OnClickWord() {
  // The QPointer becomes null when the line edit is destroyed, so this window may outlive it.
  if (!m_target) return;
  QListWidgetItem* item = m_list->currentItem();
  // A Ctrl+click can deselect the word it hits; such a click adds nothing.
  if (!item || !item->isSelected()) return;
  m_target->setText(AppendTagWord(m_target->text(), item->text()));
}
