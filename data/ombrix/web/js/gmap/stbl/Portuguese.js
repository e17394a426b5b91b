// Texts of the web map page's own scripts: Portuguese.
var gvoLang = {
  reload: "Recarregar",
  addPOI: "Adicionar marcador",
  addDest: "Adicionar destino",
  edit: "Editar",
  saveAsTarget: "Salvar como destino",
  balloonOnFocus: "Janela ao apontar",
  close: "Fechar",
  clickMap: "Clique no mapa para posicioná-lo.",
  myPlaceMark: "Meu marcador",
  slideShow: "Apresentação de slides",
  previous: "Anterior",
  next: "Próxima"
};
