// Texts of the web map page's own scripts: Spanish.
var gvoLang = {
  reload: "Recargar",
  addPOI: "Añadir marcador",
  addDest: "Añadir destino",
  edit: "Editar",
  saveAsTarget: "Guardar como destino",
  balloonOnFocus: "Ventana al señalar",
  close: "Cerrar",
  clickMap: "Haga clic en el mapa para colocarlo.",
  myPlaceMark: "Mi marcador",
  slideShow: "Presentación",
  previous: "Anterior",
  next: "Siguiente"
};
