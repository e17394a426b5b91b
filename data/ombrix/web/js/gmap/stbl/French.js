// Texts of the web map page's own scripts: French.
var gvoLang = {
  reload: "Recharger",
  addPOI: "Ajouter un repère",
  addDest: "Ajouter une destination",
  edit: "Modifier",
  saveAsTarget: "Enregistrer comme destination",
  balloonOnFocus: "Fenêtre au survol",
  close: "Fermer",
  clickMap: "Cliquez sur la carte pour le placer.",
  myPlaceMark: "Mon repère",
  slideShow: "Diaporama",
  previous: "Précédente",
  next: "Suivante"
};
