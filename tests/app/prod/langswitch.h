#pragma once
// The interface language as the user picks it in Tools > Options: the
// choice takes effect at once, and closing the dialog keeps it.
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include "app/prod/dialogs/optionsdlg.h"
#include "settings/langstring.h"
#include "settings/options.h"

namespace apptest {

inline void SwitchLanguage(QWidget* owner, LangId lang) {
  COptionsDlg dlg(owner);
  const auto langs = GetInterfaceLanguages();
  int row = -1;
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].id == lang) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  dlg.LanguageBox()->setCurrentIndex(row);
  dlg.CancelButton()->click();
  ASSERT_EQ(GetDisplayLanguage(), lang);
}

}  // namespace apptest
