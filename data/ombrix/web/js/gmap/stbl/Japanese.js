// Texts of the web map page's own scripts: Japanese.
var gvoLang = {
  reload: "再読み込み",
  addPOI: "地点を追加",
  addDest: "目的地を追加",
  edit: "編集",
  saveAsTarget: "目的地として保存",
  balloonOnFocus: "ポイント時にウィンドウを表示",
  close: "閉じる",
  clickMap: "地図をクリックして配置してください。",
  myPlaceMark: "マイ地点",
  slideShow: "スライドショー",
  previous: "前へ",
  next: "次へ"
};
