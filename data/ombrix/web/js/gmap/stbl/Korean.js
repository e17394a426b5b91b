// Texts of the web map page's own scripts: Korean.
var gvoLang = {
  reload: "다시 불러오기",
  addPOI: "장소 표시 추가",
  addDest: "목적지 추가",
  edit: "편집",
  saveAsTarget: "목적지로 저장",
  balloonOnFocus: "가리키면 창 표시",
  close: "닫기",
  clickMap: "지도를 클릭하여 배치하십시오.",
  myPlaceMark: "내 장소 표시",
  slideShow: "슬라이드 쇼",
  previous: "이전",
  next: "다음"
};
