// Texts of the web map page's own scripts: SimplifiedChinese.
var gvoLang = {
  reload: "重新载入",
  addPOI: "添加地标",
  addDest: "添加目的地",
  edit: "编辑",
  saveAsTarget: "存为目的地",
  balloonOnFocus: "指向时显示窗口",
  close: "关闭",
  clickMap: "请在地图上单击以放置。",
  myPlaceMark: "我的地标",
  slideShow: "幻灯片放映",
  previous: "上一张",
  next: "下一张"
};
