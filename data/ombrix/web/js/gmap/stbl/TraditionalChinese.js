// Texts of the web map page's own scripts: TraditionalChinese.
var gvoLang = {
  reload: "重新載入",
  addPOI: "新增地標",
  addDest: "新增目的地",
  edit: "編輯",
  saveAsTarget: "存為目的地",
  balloonOnFocus: "指向時顯示視窗",
  close: "關閉",
  clickMap: "請在地圖上按一下以放置。",
  myPlaceMark: "我的地標",
  slideShow: "投影片放映",
  previous: "上一張",
  next: "下一張"
};
