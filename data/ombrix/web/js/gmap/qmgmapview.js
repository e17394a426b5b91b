// The web map page's own script: builds the map from the globals the program
// writes into the page (gvoInitOption, gvoaMarkers, gvoaLines), answers the
// program's calls (appReload, onSelectPOI, ...) and sends the page's
// commands back as "cmd:" addresses, which the program catches and cancels.
//
// The map runs on Leaflet. Map zoom levels are the program's zoom levels:
// level 0 shows the world in about 256 pixels. Tiles come through the
// program ("ombrix-tile:" addresses), which fetches and keeps them; when
// they fail the program says why in a note over the map. Place marks and
// tracks are drawn without tiles too.
//
// Texts from the project are inserted as text, never as markup, except a
// place mark's 'memo', which the program already wrote as escaped HTML.

var gvsProductPath = gvsProductPath || '';
var gvnPoiType = 9;
var gvnLineType = 11;
var gvoaMarkers = [];
var gvoaLines = [];
var gvbBullonOnfocus = false;
var gvnCurPOIID = 0;
var gvoInitOption = null;
var gvoLang = (typeof gvoLang !== 'undefined' && gvoLang) || {};

// ---- pure parts (also run by the script tests under node) -----------------

// The numbers of one encoded polyline or level text (5-bit groups, each
// plus 63; a set 0x20 bit continues the number). Signed when asked.
function qmDecodeNumbers(text, signed) {
  var out = [];
  var i = 0;
  text = text || '';
  while (i < text.length) {
    var result = 0, shift = 0, b;
    do {
      b = text.charCodeAt(i++) - 63;
      result += (b & 0x1f) * Math.pow(2, shift);
      shift += 5;
    } while (b >= 0x20 && i < text.length);
    if (signed) result = (result % 2) ? -(result + 1) / 2 : result / 2;
    out.push(result);
  }
  return out;
}

// [[lat, lon], ...] of a track's 'num' text: differences of 1e-5 degrees,
// latitude first.
function qmDecodePolyline(num) {
  var n = qmDecodeNumbers(num, true);
  var pts = [];
  var lat = 0, lon = 0;
  for (var i = 0; i + 1 < n.length; i += 2) {
    lat += n[i];
    lon += n[i + 1];
    pts.push([lat / 1e5, lon / 1e5]);
  }
  return pts;
}

// The lowest map zoom at which each point of a track shows, from its 'lev'
// text: a value v stands for point level 17 - v; level -1 (v = 18) is a
// point kept only for the full detail.
function qmDecodeLevels(lev) {
  return qmDecodeNumbers(lev, false).map(function (v) {
    var level = 17 - v;
    return level < 0 ? 18 : level;
  });
}

// The points of a track shown at a zoom: first and last always.
function qmVisiblePoints(pts, minZooms, zoom) {
  var out = [];
  for (var i = 0; i < pts.length; ++i) {
    var z = i < minZooms.length ? minZooms[i] : 0;
    if (i === 0 || i === pts.length - 1 || z <= zoom) out.push(pts[i]);
  }
  return out;
}

// A text as UTF-8 with every byte but letters, digits and "-._~"
// percent-encoded.
function qmPercent(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, function (c) {
    return '%' + c.charCodeAt(0).toString(16).toUpperCase();
  });
}

// One token of a command address: percent-encoded, so ':' and '%' survive;
// an empty text travels as one blank, as no token may be empty.
function qmAddressToken(text) {
  text = text === undefined || text === null ? '' : String(text);
  if (text === '') return '%20';
  return qmPercent(text);
}

// "cmd:name:arg:arg..." with every argument encoded.
function qmAddress(name, args) {
  var a = ['cmd', name];
  for (var i = 0; args && i < args.length; ++i) a.push(qmAddressToken(args[i]));
  return a.join(':');
}

// The six fields of the page state that RefreshStatus carries: map type,
// centre latitude and longitude, zoom, the place mark whose window is open
// (0 none) and the balloon flag ("true" or "false").
function qmStateFields(s) {
  return [String(s.mapType | 0), Number(s.lat || 0).toFixed(6), Number(s.lon || 0).toFixed(6),
          String(s.zoom | 0), String(s.openId | 0), s.balloon ? 'true' : 'false'];
}

function qmCoordText(v) {
  return Number(v).toFixed(8);
}

// A position as the coordinate box shows it: the interface language's
// decimal sign, and a semicolon between the two numbers where that sign is
// a comma. Commands to the program keep qmCoordText.
function qmShownPosition(lat, lon) {
  var sign = qm.decimalSign || '.';
  return qmCoordText(lat).replace('.', sign) + (sign === ',' ? '; ' : ', ') +
         qmCoordText(lon).replace('.', sign);
}

// The file address of a local path, made as the program makes its own
// (FileUrl): "/" separates folders, every other byte but letters, digits
// and "-._~" is percent-encoded, so "\\", "'", "#", "%" or a line end stay
// part of the name. '' for a path that has no UTF-8 form.
function qmFileUrl(path) {
  if (!path) return '';
  path = String(path);
  try {
    var lead = path.charAt(0) === '/' ? '' : '/';
    return 'file://' + lead + path.split('/').map(qmPercent).join('/');
  } catch (e) {
    return '';
  }
}

function qmText(key, fallback) {
  return (gvoLang && gvoLang[key]) || fallback;
}

// ---- the page ---------------------------------------------------------------

var qm = {
  map: null,
  markers: {},  // id -> {rec, marker}
  lines: {},    // id -> {rec, pts, minZooms, poly}
  selLineId: 0,
  lineFlag: null,
  posMarker: null,
  programMove: false,
  queue: [],
  sending: false,
  lastMove: 0,
  moveTimer: null,
  addMode: '',
  loaded: false,
  popupPadding: (typeof L !== 'undefined') ? L.point(5, 5) : null,
  tiles: null,
  toolbar: null,
  tileNote: null,
  tileNoteText: '',  // a note for the whole map, naming no tile
  tileFailures: {},  // why a tile ("z/x/y") did not come: {text, seq}
  // Why tiles that went from the layer before they came did not come, by
  // name: a tile of the same name put on the layer meanwhile shares the
  // browser's request, and with it the failure.
  goneFailures: {},
  goneFailureCount: 0,  // names kept there; at most 256
  tileSeq: 0,
  tilesShown: {},    // the tile layer's tiles: {name ("z/x/y"), coords, ok}
  attribution: '',
  shownAttribution: '',
  drawnTiles: 0,  // tiles of the service now on the map
  bottom: null,   // the tile note over bottomRow
  bottomRow: null,  // the coordinate box and the credit
  mapType: 0,
  decimalSign: '.',  // the interface language's, given by the program
  balloon: false,
  status: null
};

// Commands leave one at a time: a second navigation in the same moment
// could replace the first before the program sees it.
// Nothing leaves before the page has loaded: a navigation while it loads
// would stop the loading.
function qmSend(address) {
  qm.queue.push(address);
  if (!qm.sending && qm.loaded) qmSendNext();
}

if (typeof window !== 'undefined' && window.addEventListener) {
  window.addEventListener('load', function () {
    setTimeout(function () {
      qm.loaded = true;
      if (!qm.sending) qmSendNext();
    }, 50);
  });
}

function qmSendNext() {
  if (!qm.queue.length) {
    qm.sending = false;
    return;
  }
  qm.sending = true;
  var a = qm.queue.shift();
  try {
    window.location.href = a;
  } catch (e) {
  }
  setTimeout(qmSendNext, 15);
}

function qmCommand(name, args) {
  qmSend(qmAddress(name, args));
}

function qmParseRecord(text) {
  if (text && typeof text === 'object') return text;
  try {
    return new Function('return (' + text + ');')();
  } catch (e) {
    return null;
  }
}

function qmEl(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function qmPad(n) {
  return (n < 10 ? '0' : '') + n;
}

function qmTimeText(utc) {
  if (!utc || utc.length < 6) return '';
  return utc[0] + '-' + qmPad(utc[1]) + '-' + qmPad(utc[2]) + ' ' + qmPad(utc[3]) + ':' +
         qmPad(utc[4]) + ':' + qmPad(utc[5]) + ' UTC';
}

function qmIconOf(opt) {
  if (!opt || !opt.fileName || !gvsProductPath) return null;
  // The icon folder is the program's own, written with "\\" between its
  // folders.
  var rel = String(opt.relPath || '').replace(/\\/g, '/');
  return L.icon({iconUrl: qmFileUrl(gvsProductPath + rel + opt.fileName),
                 iconSize: [opt.width || 32, opt.height || 32],
                 iconAnchor: [opt.anchorX || 0, opt.anchorY || 0]});
}

// A place mark's own icon from the project's icon folder beside the page,
// Leaflet's marker where the project has none.
function qmMarkerIcon(rec) {
  if (!rec.icon) return new L.Icon.Default();
  var name = String(rec.icon);
  if (name.indexOf('.') < 0) name += '.png';
  var img = qmEl('img', 'qmPoiIcon');
  img.src = 'icon/' + qmPercent(name);
  // Then the program's icon pool, then Leaflet's marker.
  img.onerror = function () {
    img.onerror = function () {
      img.onerror = null;
      img.src = L.Icon.Default.imagePath ? L.Icon.Default.imagePath + 'marker-icon.png' : '';
    };
    img.src = qmFileUrl(gvsProductPath + 'icon/' + name);
  };
  return L.divIcon({html: img, className: 'qmPoiIconBox', iconSize: [24, 24],
                    iconAnchor: [12, 12], popupAnchor: [0, -12]});
}

function qmPopupContent(rec) {
  var opt = gvoInitOption || {};
  var box = qmEl('div', 'qmPopup');
  box.appendChild(qmEl('div', 'qmPopupName', rec.name));
  // The program writes the time as its windows show it; older records carry
  // only the UTC fields.
  var t = rec.time !== undefined ? rec.time : qmTimeText(rec.UTC);
  if (t) box.appendChild(qmEl('div', 'qmPopupTime', t));
  if (rec.memo) {
    var memo = qmEl('div', 'qmPopupMemo');
    memo.innerHTML = rec.memo;  // escaped HTML written by the program
    box.appendChild(memo);
  }
  var photos = rec.photos || [];
  if (photos.length) {
    var strip = qmEl('div', 'qmPopupPhotos');
    photos.forEach(function (p) {
      var img = qmEl('img', 'qmThumb');
      img.src = qmFileUrl(p.thumb || p.link);
      img.alt = p.title || '';
      img.title = p.title || '';
      img.onclick = function () {
        onPhotoShow(qmFileUrl(p.link), p.title);
      };
      strip.appendChild(img);
    });
    box.appendChild(strip);
  }
  var cmd = opt.poiCmd || {};
  var links = qmEl('div', 'qmPopupLinks');
  if (cmd.funcEdit) {
    var edit = qmEl('a', 'qmEdit', qmText('edit', 'Edit'));
    edit.href = qmAddress(rec.isdest ? 'DestProperyEdit' : 'POIProperyEdit', [rec.id]);
    links.appendChild(edit);
  }
  if (cmd.funcSaveAsTarget && !rec.isdest) {
    var save = qmEl('a', 'qmSaveAsTarget', qmText('saveAsTarget', 'Save as destination'));
    save.href = qmAddress('POISaveAsTarget', [rec.id]);
    links.appendChild(save);
  }
  if (links.childNodes.length) box.appendChild(links);
  return box;
}

function qmAddMarker(rec) {
  if (!rec || !qm.map) return;
  qmRemoveMarker(rec.id);
  var m = L.marker([rec.lat, rec.lon], {icon: qmMarkerIcon(rec), qmKind: 'poi', title: rec.name});
  m.bindPopup(function () {
    return qmPopupContent(rec);
  }, {autoPanPaddingTopLeft: qm.popupPadding});
  m.on('click', function () {
    qmCommand('onSelectPOI', [gvnPoiType, rec.id]);
  });
  m.on('mouseover', function () {
    if (qm.balloon) m.openPopup();
  });
  m.addTo(qm.map);
  qm.markers[rec.id] = {rec: rec, marker: m};
}

function qmRemoveMarker(id) {
  var e = qm.markers[id];
  if (!e) return;
  qm.map.removeLayer(e.marker);
  delete qm.markers[id];
}

function qmLineStyle(rec, selected) {
  var color = rec.color && rec.color !== 'null' ? rec.color : '#0000ff';
  var w = rec.width > 0 ? rec.width : 3;
  return {color: color, weight: selected ? w + 3 : w, opacity: selected ? 1 : 0.8};
}

function qmAddLine(rec) {
  if (!rec || !qm.map) return;
  qmRemoveLine(rec.id);
  var e = {rec: rec, pts: qmDecodePolyline(rec.num), minZooms: qmDecodeLevels(rec.lev)};
  if (!e.pts.length) return;
  var style = qmLineStyle(rec, false);
  style.qmKind = 'line';
  e.poly = L.polyline(qmVisiblePoints(e.pts, e.minZooms, qm.map.getZoom()), style);
  e.poly.on('click', function () {
    qmSelectLine(rec.id, false);
    qmCommand('onSelectPOI', [gvnLineType, rec.id]);
  });
  if (rec.name) TLabel(e.poly, rec.name);
  e.poly.addTo(qm.map);
  qm.lines[rec.id] = e;
  if (qm.selLineId == rec.id) qmSelectLine(rec.id, false);
}

function qmRemoveLine(id) {
  var e = qm.lines[id];
  if (!e) return;
  qm.map.removeLayer(e.poly);
  delete qm.lines[id];
  if (qm.selLineId == id && qm.lineFlag) {
    qm.map.removeLayer(qm.lineFlag);
    qm.lineFlag = null;
  }
}

function qmShowLevels() {
  var z = qm.map.getZoom();
  for (var id in qm.lines) {
    var e = qm.lines[id];
    e.poly.setLatLngs(qmVisiblePoints(e.pts, e.minZooms, z));
  }
}

function qmMoveTo(fn) {
  qm.programMove = true;
  try {
    fn();
  } finally {
    qm.programMove = false;
  }
}

function qmSelectLine(id, fit) {
  var old = qm.lines[qm.selLineId];
  if (old) old.poly.setStyle(qmLineStyle(old.rec, false));
  qm.selLineId = id;
  var e = qm.lines[id];
  if (qm.lineFlag) {
    qm.map.removeLayer(qm.lineFlag);
    qm.lineFlag = null;
  }
  if (!e) return false;
  e.poly.setStyle(qmLineStyle(e.rec, true));
  e.poly.bringToFront();
  var icon = qmIconOf((gvoInitOption || {}).iconLineOpt);
  if (icon) qm.lineFlag = L.marker(e.pts[0], {icon: icon, interactive: false}).addTo(qm.map);
  if (fit) qmMoveTo(function () {
    qm.map.fitBounds(e.poly.getBounds(), {animate: false, maxZoom: 17});
  });
  return true;
}

function qmState() {
  var c = qm.map ? qm.map.getCenter() : {lat: 0, lng: 0};
  var open = 0;
  for (var id in qm.markers)
    if (qm.markers[id].marker.isPopupOpen()) open = id;
  return qmStateFields({mapType: qm.mapType, lat: c.lat, lon: c.lng,
                        zoom: qm.map ? qm.map.getZoom() : 0, openId: open, balloon: qm.balloon});
}

function qmToolbar(tBar) {
  var bar = qmEl('div', 'qmToolbar');
  function button(cls, key, fallback, action) {
    var b = qmEl('button', cls, qmText(key, fallback));
    b.type = 'button';
    L.DomEvent.on(b, 'click', function (ev) {
      L.DomEvent.stop(ev);
      action();
    });
    bar.appendChild(b);
    return b;
  }
  if (tBar.funcReload) button('qmReload', 'reload', 'Reload', function () {
    qmCommand('ReloadGoogleMapPage', []);
  });
  if (tBar.funcSlideShow) button('qmSlideShow', 'slideShow', 'Slide show', qmSlideShow);
  if (tBar.funcAddPOI) {
    button('qmAddPOI', 'addPOI', 'Add place mark', function () {
      qmSetAddMode('poi');
    });
    button('qmAddDest', 'addDest', 'Add destination', function () {
      qmSetAddMode('dest');
    });
  }
  var label = qmEl('label', 'qmBalloon');
  var check = qmEl('input');
  check.type = 'checkbox';
  check.checked = qm.balloon;
  check.onchange = function () {
    qm.balloon = check.checked;
  };
  label.appendChild(check);
  label.appendChild(document.createTextNode(' ' + qmText('balloonOnFocus', 'Windows on pointing')));
  bar.appendChild(label);
  L.DomEvent.disableClickPropagation(bar);
  qm.map.getContainer().appendChild(bar);
  qm.toolbar = bar;
  qmUpdatePopupPadding();
}

// Pop-ups pan into the free part of the map, below the button bar and the
// zoom control, so neither covers a pop-up's title. Every pop-up shares the
// one padding point, so a bar that wraps moves them all.
function qmUpdatePopupPadding() {
  var top = 5;
  if (qm.map) {
    var map = qm.map.getContainer().getBoundingClientRect();
    var zoom = qm.map.zoomControl ? qm.map.zoomControl.getContainer() : null;
    [qm.toolbar, zoom].forEach(function (el) {
      if (!el) return;
      var box = el.getBoundingClientRect();
      if (box.height > 0) top = Math.max(top, Math.ceil(box.bottom - map.top) + 8);
    });
  }
  qm.popupPadding.y = top;
}

// The photos of all place marks: those the page came with in their order,
// then those added since.
function qmAllPhotos() {
  var items = [], seen = {};
  function take(rec) {
    if (!rec || seen[rec.id]) return;
    seen[rec.id] = true;
    (rec.photos || []).forEach(function (p) {
      items.push({url: qmFileUrl(p.link), title: p.title || rec.name});
    });
  }
  (gvoaMarkers || []).forEach(function (r) {
    if (r && qm.markers[r.id]) take(qm.markers[r.id].rec);
  });
  for (var id in qm.markers) take(qm.markers[id].rec);
  return items;
}

function qmSlideShow() {
  Lytebox.showList(qmAllPhotos(), 0);
}

function qmSetAddMode(mode) {
  qm.addMode = mode;
  L.DomUtil[mode ? 'addClass' : 'removeClass'](qm.map.getContainer(), 'qmAdding');
  if (mode && qm.status) qm.status.textContent = qmText('clickMap', 'Click on the map to place it.');
}

function qmOnMapClick(ev) {
  var mode = qm.addMode;
  if (!mode) return;
  qmSetAddMode('');
  var lat = qmCoordText(ev.latlng.lat), lon = qmCoordText(ev.latlng.lng);
  // The whole command travels in the address: the name and its flag for a
  // place mark; the program names a destination itself.
  if (mode === 'poi')
    qmCommand('UserAddPOI', [lat, lon, qmText('myPlaceMark', 'My PlaceMark'), '0']);
  else
    qmCommand('UserAddDest', [lat, lon]);
}

function qmOnMouseMove(ev) {
  qm.pendingMove = ev.latlng;
  if (qm.status)
    qm.status.textContent = qmShownPosition(ev.latlng.lat, ev.latlng.lng);
  if (qm.moveTimer) return;
  var wait = Math.max(0, 200 - (Date.now() - qm.lastMove));
  qm.moveTimer = setTimeout(function () {
    qm.moveTimer = null;
    qm.lastMove = Date.now();
    var p = qm.pendingMove;
    qmCommand('mapMouseMove', [qmCoordText(p.lat), qmCoordText(p.lng)]);
  }, wait);
}

function qmOnMoveEnd() {
  if (qm.programMove) return;
  var c = qm.map.getCenter();
  qmCommand('wndZoomTo', [qmCoordText(c.lat), qmCoordText(c.lng), qm.map.getZoom()]);
}

function mapMain() {
  if (typeof L === 'undefined') return;
  var o = gvoInitOption || {};
  qm.mapType = o.mapType | 0;
  qm.balloon = !!gvbBullonOnfocus;
  if (gvsProductPath) L.Icon.Default.imagePath = qmFileUrl(gvsProductPath + 'web/js/leaflet/images/');
  var div = document.getElementById('qmMap');
  if (!div) {
    div = qmEl('div');
    div.id = 'qmMap';
    document.body.appendChild(div);
  }
  qm.map = L.map(div, {minZoom: 0, maxZoom: 20, worldCopyJump: true, zoomControl: true});
  if (o.mapBigControl) L.control.scale().addTo(qm.map);
  // Credits as plain text: a link would lead the page away from the map.
  if (qm.map.attributionControl) qm.map.attributionControl.setPrefix('Leaflet');
  var tiles = L.tileLayer('ombrix-tile:/{z}/{x}/{y}.png', {maxNativeZoom: 19, maxZoom: 20});
  // A tile that fails leaves the plain background; the program's note says why.
  tiles.on('tileerror', qmTileFailed);
  tiles.on('tileloadstart', function (e) { qmTileSeen(e, false); });
  tiles.on('tileload', function (e) {
    qmTileSeen(e, true);
    if (!e.tile || e.tile.qmDrawn) return;
    e.tile.qmDrawn = true;
    ++qm.drawnTiles;
    qmShowCredit();
  });
  tiles.on('tileunload', function (e) {
    qmTileGone(e);
    if (!e.tile || !e.tile.qmDrawn) return;
    e.tile.qmDrawn = false;
    --qm.drawnTiles;
    qmShowCredit();
  });
  // The bottom of the map: the tile note over a row of the coordinate box
  // and the credit. Laid out together they wrap around one another in a
  // narrow pane instead of one covering the other.
  qm.bottom = qmEl('div', 'qmBottom');
  qm.bottomRow = qmEl('div', 'qmBottomRow');
  qm.bottom.appendChild(qm.bottomRow);
  div.appendChild(qm.bottom);
  if (qm.map.attributionControl)
    qm.bottomRow.appendChild(qm.map.attributionControl.getContainer());
  tiles.addTo(qm.map);
  qm.tiles = tiles;
  // OpenStreetMap's credit until the program names its tile service; either
  // is shown once a tile has come.
  onTileService(qm.attribution || '\u00a9 OpenStreetMap contributors');
  qm.map.on('moveend zoomend', qmShowTileNote);
  qmShowTileNote();
  var hasRegion = o.minLat || o.minLon || o.maxLat || o.maxLon;
  qmMoveTo(function () {
    if (o.startLat || o.startLon || !hasRegion)
      qm.map.setView([o.startLat || 0, o.startLon || 0], o.zoomLevel | 0, {animate: false});
    else if (o.minLat === o.maxLat && o.minLon === o.maxLon)
      qm.map.setView([o.minLat, o.minLon], Math.max(o.zoomLevel | 0, 12), {animate: false});
    else
      qm.map.fitBounds([[o.minLat, o.minLon], [o.maxLat, o.maxLon]], {animate: false, maxZoom: 17});
  });
  (gvoaMarkers || []).forEach(function (r) { qmAddMarker(r); });
  (gvoaLines || []).forEach(function (r) { qmAddLine(r); });
  if (o.tBar) qmToolbar(o.tBar);
  qmUpdatePopupPadding();
  qm.map.on('resize', qmUpdatePopupPadding);
  if (o.sBar) {
    qm.status = qmEl('div', 'qmStatus', '');
    qm.bottomRow.insertBefore(qm.status, qm.bottomRow.firstChild);
  }
  qm.map.on('mousemove', qmOnMouseMove);
  qm.map.on('moveend', qmOnMoveEnd);
  qm.map.on('zoomend', qmShowLevels);
  qm.map.on('click', qmOnMapClick);
  if (gvnCurPOIID > 0 && qm.markers[gvnCurPOIID]) qm.markers[gvnCurPOIID].marker.openPopup();
}

function initLayout() {
  qmCommand('onInitLayout', []);
}

// ---- what the program calls -------------------------------------------------

function appReload() {
  qmCommand('RefreshStatus', qmState());
}

function onSelectPOI(type, id) {
  if (!qm.map) return;
  if (Number(type) === gvnLineType) return onSelectLine(type, id);
  var e = qm.markers[Number(id)];
  if (!e) return;
  qmMoveTo(function () {
    qm.map.setView(e.marker.getLatLng(), qm.map.getZoom(), {animate: false});
  });
  e.marker.openPopup();
}

function onSelectLine(type, id) {
  if (!qm.map) return;
  qmSelectLine(Number(id), true);
}

function OnUpdatePoiInfoWindow(type, id) {
  var e = qm.markers[Number(id)];
  if (!e) return;
  e.marker.setPopupContent(qmPopupContent(e.rec));
  e.marker.openPopup();
}

function wndZoomTo(lat, lon, level) {
  if (!qm.map) return;
  qmMoveTo(function () {
    qm.map.setView([Number(lat), Number(lon)], Number(level) | 0, {animate: false});
  });
}

function onPosition(lat, lon) {
  if (!qm.map) return;
  var p = [Number(lat), Number(lon)];
  if (qm.posMarker) {
    qm.posMarker.setLatLng(p);
  } else {
    var icon = qmIconOf((gvoInitOption || {}).iconPosOpt);
    qm.posMarker = L.marker(p, icon ? {icon: icon, interactive: false} : {interactive: false});
    qm.posMarker.addTo(qm.map);
  }
  qmMoveTo(function () {
    qm.map.panTo(p, {animate: false});
  });
}

function onAddPOI(record) {
  var rec = qmParseRecord(record);
  if (rec) qmAddMarker(rec);
}

function onEditPOI(record) {
  onAddPOI(record);
}

function onDelPOI(id) {
  if (qm.map) qmRemoveMarker(Number(id));
}

function onAddLine(record) {
  var rec = qmParseRecord(record);
  if (rec) qmAddLine(rec);
}

function onEditLine(record) {
  onAddLine(record);
}

function onDelLine(id) {
  if (qm.map) qmRemoveLine(Number(id));
}

function onAddDest(record) {
  var rec = qmParseRecord(record);
  if (!rec) return;
  qmAddMarker(rec);
  if (qm.markers[rec.id]) qm.markers[rec.id].marker.openPopup();
}

// The decimal sign of the program's interface language, for the numbers
// the page shows.
function onDecimalSign(sign) {
  sign = String(sign || '');
  qm.decimalSign = sign.length === 1 ? sign : '.';
}

// The tile service's attribution, as text.
function onTileService(attribution) {
  qm.attribution = String(attribution || '');
  qmShowCredit();
}

// The service is credited while its tiles are on the map, and only then:
// refused tiles draw nothing of it.
function qmShowCredit() {
  if (!qm.tiles || !qm.map || !qm.map.attributionControl) return;
  var ctl = qm.map.attributionControl;
  var credit = qm.drawnTiles > 0 && qm.attribution ?
      qmEl('span', null, qm.attribution).innerHTML : '';
  if (credit === qm.shownAttribution) return;
  if (qm.shownAttribution) ctl.removeAttribution(qm.shownAttribution);
  qm.shownAttribution = credit;
  if (credit) ctl.addAttribution(credit);
}

// Why tiles did not come, in the interface language; the tracks and place
// marks stay. With a tile ("z/x/y") the note holds while that tile is in
// view and has not come; without, it holds for the whole map.
function onTileFailure(text, tile) {
  text = String(text || '');
  if (tile) {
    var name = String(tile);
    // A tile that came meanwhile, or has gone, needs no note.
    if (!qmTileWaited(name)) return;
    qm.tileFailures[name] = {text: text, seq: ++qm.tileSeq};
  } else {
    qm.tileNoteText = text;
  }
  qmShowTileNote();
}

// The tile a layer event is about, as the program names it: "z/x/y" of the
// address it was asked at (world copies share one).
function qmTileName(e) {
  var m = e && e.tile && /(\d+)\/(\d+)\/(\d+)\.png/.exec(e.tile.src || '');
  return m ? m[1] + '/' + m[2] + '/' + m[3] : '';
}

function qmTileKey(c) {
  return c.x + ':' + c.y + ':' + c.z;
}

function qmTileSeen(e, ok) {
  if (!e || !e.coords) return;
  var name = qmTileName(e);
  qm.tilesShown[qmTileKey(e.coords)] = {name: name, coords: e.coords, ok: ok};
  if (ok) {
    delete qm.tileFailures[name];
    delete qm.goneFailures[name];
  }
  qmShowTileNote();
}

function qmTileGone(e) {
  if (!e || !e.coords) return;
  var key = qmTileKey(e.coords), t = qm.tilesShown[key];
  delete qm.tilesShown[key];
  if (t && !qmTileWaited(t.name) && qm.tileFailures[t.name]) {
    if (++qm.goneFailureCount > 256) {
      qm.goneFailures = {};
      qm.goneFailureCount = 1;
    }
    qm.goneFailures[t.name] = qm.tileFailures[t.name].text;
    delete qm.tileFailures[t.name];
  }
  qmShowTileNote();
}

// A tile that did not come leaves the plain background. When its failure
// was told for a tile of its name that has gone since (the two shared one
// request), the note says why for this one.
function qmTileFailed(e) {
  if (e && e.tile && e.tile.style) e.tile.style.visibility = 'hidden';
  var name = qmTileName(e), gone = name && qm.goneFailures[name];
  if (gone && !qm.tileFailures[name]) qm.tileFailures[name] = {text: gone, seq: ++qm.tileSeq};
  qmTileSeen(e, false);
}

// Whether a tile of this name is on the layer and has not come.
function qmTileWaited(name) {
  for (var key in qm.tilesShown) {
    var t = qm.tilesShown[key];
    if (t.name === name && !t.ok) return true;
  }
  return false;
}

// Whether a tile covers part of the map's pane.
function qmTileInView(c) {
  var view = qm.map.getPixelBounds();
  var size = (qm.tiles && qm.tiles.options.tileSize) || 256;
  var side = size * Math.pow(2, qm.map.getZoom() - c.z);
  var x = c.x * side, y = c.y * side;
  return x < view.max.x && x + side > view.min.x && y < view.max.y && y + side > view.min.y;
}

// The note shows the latest reason among the tiles in view that did not
// come, else the note for the whole map; none when there is neither.
function qmShowTileNote() {
  if (!qm.map || !qm.bottom) return;
  var text = qm.tileNoteText, latest = 0;
  for (var key in qm.tilesShown) {
    var t = qm.tilesShown[key], f = !t.ok && qm.tileFailures[t.name];
    if (!f || f.seq <= latest || !qmTileInView(t.coords)) continue;
    latest = f.seq;
    text = f.text;
  }
  if (!text && !qm.tileNote) return;
  if (!qm.tileNote) {
    qm.tileNote = qmEl('div', 'qmTileNote');
    L.DomEvent.disableClickPropagation(qm.tileNote);
    qm.bottom.insertBefore(qm.tileNote, qm.bottomRow);
  }
  if (qm.tileNote.textContent !== text) qm.tileNote.textContent = text;
  qm.tileNote.style.display = text ? '' : 'none';
}

// The photo window on one photo, from its file address (the program's
// FileUrl or qmFileUrl).
function onPhotoShow(address, name) {
  Lytebox.show(String(address || ''), name);
}

function onPhotoClose() {
  Lytebox.close();
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = {qmDecodeNumbers: qmDecodeNumbers, qmDecodePolyline: qmDecodePolyline,
                    qmDecodeLevels: qmDecodeLevels, qmVisiblePoints: qmVisiblePoints,
                    qmAddressToken: qmAddressToken, qmAddress: qmAddress, qmFileUrl: qmFileUrl,
                    qmStateFields: qmStateFields, qmShownPosition: qmShownPosition,
                    onDecimalSign: onDecimalSign};
}
