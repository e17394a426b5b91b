#pragma once
// Printing of the map view: the page shows the view's map area scaled to
// the printable rectangle with its aspect kept.
#include <QtCore/QString>

class AreaMapWnd_V;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

// The program's one printer: Print, Print Preview and Print Setup share its
// settings.
QPrinter& GetAppPrinter();

// Prints one page of the view's map area; false when the printer could not
// start or the view has nothing to show.
bool PrintMapView(AreaMapWnd_V& view, QPrinter& printer);
// A preview of that page (not shown yet).
QPrintPreviewDialog* MakeMapPrintPreview(AreaMapWnd_V& view, QPrinter& printer, QWidget* parent);
