// Texts of the web map page's own scripts: EN.
var gvoLang = {
  reload: "Reload",
  addPOI: "Add place mark",
  addDest: "Add destination",
  edit: "Edit",
  saveAsTarget: "Save as destination",
  balloonOnFocus: "Windows on pointing",
  close: "Close",
  clickMap: "Click on the map to place it.",
  myPlaceMark: "My PlaceMark",
  slideShow: "Slide show",
  previous: "Previous",
  next: "Next"
};
