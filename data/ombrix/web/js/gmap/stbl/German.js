// Texts of the web map page's own scripts: German.
var gvoLang = {
  reload: "Neu laden",
  addPOI: "Ortsmarke hinzufügen",
  addDest: "Ziel hinzufügen",
  edit: "Bearbeiten",
  saveAsTarget: "Als Ziel speichern",
  balloonOnFocus: "Fenster beim Zeigen",
  close: "Schließen",
  clickMap: "Klicken Sie auf die Karte, um es zu setzen.",
  myPlaceMark: "Meine Ortsmarke",
  slideShow: "Diashow",
  previous: "Zurück",
  next: "Weiter"
};
