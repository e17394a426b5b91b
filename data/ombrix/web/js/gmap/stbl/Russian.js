// Texts of the web map page's own scripts: Russian.
var gvoLang = {
  reload: "Обновить",
  addPOI: "Добавить метку",
  addDest: "Добавить пункт назначения",
  edit: "Изменить",
  saveAsTarget: "Сохранить как пункт назначения",
  balloonOnFocus: "Окно при наведении",
  close: "Закрыть",
  clickMap: "Щёлкните на карте, чтобы разместить.",
  myPlaceMark: "Моя метка",
  slideShow: "Слайд-шоу",
  previous: "Назад",
  next: "Далее"
};
