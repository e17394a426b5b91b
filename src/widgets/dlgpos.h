#pragma once
// Dialog placement kept in the settings store: one value per dialog, named
// after the dialog class with "-Saved-Position" appended, in the profile
// section of resizable dialog positions. A dialog restores it when it first
// shows and saves it when it closes.
#include <QtCore/QString>

class QWidget;

// Applies the saved geometry; false (the dialog as it was) when none is
// saved or the saved bytes are no geometry.
bool RestoreDlgPosition(QWidget* dlg, const QString& dlgClass);
// Stores the dialog's geometry; false when the settings store refused it.
bool SaveDlgPosition(const QWidget* dlg, const QString& dlgClass);

// The settings key of the positions and the value name of one dialog.
const char16_t* DlgPositionKey();
QString DlgPositionValue(const QString& dlgClass);
