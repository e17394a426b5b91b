// Texts of the web map page's own scripts: Dutch.
var gvoLang = {
  reload: "Opnieuw laden",
  addPOI: "Plaatsmarkering toevoegen",
  addDest: "Bestemming toevoegen",
  edit: "Bewerken",
  saveAsTarget: "Opslaan als bestemming",
  balloonOnFocus: "Venster bij aanwijzen",
  close: "Sluiten",
  clickMap: "Klik op de kaart om het te plaatsen.",
  myPlaceMark: "Mijn plaatsmarkering",
  slideShow: "Diavoorstelling",
  previous: "Vorige",
  next: "Volgende"
};
