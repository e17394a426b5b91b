// Texts of the web map page's own scripts: Italian.
var gvoLang = {
  reload: "Ricarica",
  addPOI: "Aggiungi segnaposto",
  addDest: "Aggiungi destinazione",
  edit: "Modifica",
  saveAsTarget: "Salva come destinazione",
  balloonOnFocus: "Finestra al passaggio",
  close: "Chiudi",
  clickMap: "Fai clic sulla mappa per posizionarlo.",
  myPlaceMark: "Il mio segnaposto",
  slideShow: "Presentazione",
  previous: "Precedente",
  next: "Successiva"
};
