// The pure parts of the web map page's script, run by node's test runner:
// the decoding of the store's encoded tracks, the command addresses and the
// page state.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');

const root = process.env.OMBRIX_SOURCE_DIR || path.join(__dirname, '..', '..', '..');
const page = require(path.join(root, 'data', 'ombrix', 'web', 'js', 'gmap', 'qmgmapview.js'));
const fixture = JSON.parse(fs.readFileSync(path.join(__dirname, 'polyline.json'), 'utf8'));

test('a track encoded by the store decodes to its kept points within 1e-5 degrees', () => {
  const pts = page.qmDecodePolyline(fixture.num);
  assert.strictEqual(pts.length, fixture.kept.length);
  fixture.kept.forEach((k, i) => {
    const [lat, lon] = fixture.track[k];
    assert.ok(Math.abs(pts[i][0] - lat) < 1e-5, `lat ${i}: ${pts[i][0]} vs ${lat}`);
    assert.ok(Math.abs(pts[i][1] - lon) < 1e-5, `lon ${i}: ${pts[i][1]} vs ${lon}`);
  });
});

test('levels give the zoom from which each point shows', () => {
  assert.deepStrictEqual(page.qmDecodeLevels(fixture.lev), fixture.minZooms);
  // Level -1 (value 18) is kept for the full detail only.
  assert.deepStrictEqual(page.qmDecodeLevels('Q'), [18]);
  const pts = page.qmDecodePolyline(fixture.num);
  const z = page.qmDecodeLevels(fixture.lev);
  // First and last always; the rest by zoom.
  assert.strictEqual(page.qmVisiblePoints(pts, z, 0).length, 4);
  assert.strictEqual(page.qmVisiblePoints(pts, z, 9).length, 6);
  assert.strictEqual(page.qmVisiblePoints(pts, z, 12).length, 8);
});

test('empty and broken texts decode to nothing rather than failing', () => {
  assert.deepStrictEqual(page.qmDecodePolyline(''), []);
  assert.deepStrictEqual(page.qmDecodePolyline(undefined), []);
  assert.strictEqual(page.qmDecodePolyline('_').length, 0);  // half a pair
});

test('address tokens keep ":", "%" and blanks and are never empty', () => {
  const cases = [
    ['Lake: north', 'Lake%3A%20north'],
    ['100%', '100%25'],
    ['a b', 'a%20b'],
    ['', '%20'],
    [null, '%20'],
    ['Zürich', 'Z%C3%BCrich'],
    ["it's (x)*!", 'it%27s%20%28x%29%2A%21'],
  ];
  for (const [text, token] of cases) {
    assert.strictEqual(page.qmAddressToken(text), token, String(text));
    assert.ok(!page.qmAddressToken(text).includes(':'));
  }
  const a = page.qmAddress('UserAddPOI', ['46.5', '8.25', 'a:b', '', '0']);
  assert.strictEqual(a, 'cmd:UserAddPOI:46.5:8.25:a%3Ab:%20:0');
  // Split at ":" as the program does (runs count as one), every token is there.
  const tokens = a.split(/:+/);
  assert.strictEqual(tokens.length, 7);
  assert.strictEqual(decodeURIComponent(tokens[4]), 'a:b');
  assert.strictEqual(page.qmAddress('ReloadGoogleMapPage', []), 'cmd:ReloadGoogleMapPage');
});

// The page's file addresses are the program's (FileUrl): a "\\" is part of
// a name, a path that looks like an address is still a path, and a text
// without a UTF-8 form gives no address.
test('file addresses keep every character of the name', () => {
  const cases = [
    ['/p/back\\slash.jpg', 'file:///p/back%5Cslash.jpg'],
    ["/p/it's \"q\" <b>&.jpg", 'file:///p/it%27s%20%22q%22%20%3Cb%3E%26.jpg'],
    ['/p/new\nline\u2028\u2029.jpg', 'file:///p/new%0Aline%E2%80%A8%E2%80%A9.jpg'],
    ['/p/100%25#1?x=2.jpg', 'file:///p/100%2525%231%3Fx%3D2.jpg'],
    ['/p/\u0444\u043e\u0442\u043e.jpg', 'file:///p/%D1%84%D0%BE%D1%82%D0%BE.jpg'],
    ['http://host/a.jpg', 'file:///http%3A//host/a.jpg'],
    ['/p/\ud800.jpg', ''],
    ['', ''],
  ];
  for (const [path, url] of cases) assert.strictEqual(page.qmFileUrl(path), url, path);
});

test('the page state has six fields, field 0 the map type and field 5 the balloon flag', () => {
  const f = page.qmStateFields({mapType: 2, lat: -33.9123456, lon: 151.2, zoom: 11, openId: 7,
                                balloon: true});
  assert.deepStrictEqual(f, ['2', '-33.912346', '151.200000', '11', '7', 'true']);
  const empty = page.qmStateFields({});
  assert.strictEqual(empty.length, 6);
  assert.strictEqual(empty[5], 'false');
  for (const field of f) assert.ok(field.length > 0 && !field.includes(':'));
});

test('every language table has every text the page scripts ask for', () => {
  const web = path.join(root, 'data', 'ombrix', 'web', 'js');
  const used = new Set();
  for (const file of ['gmap/qmgmapview.js', 'imgctrl/lytebox.js']) {
    const src = fs.readFileSync(path.join(web, file), 'utf8');
    // A text's key is followed by its English fallback: ('key', 'Fallback').
    for (const m of src.matchAll(/'([a-z][A-Za-z]*)'\s*,\s*'[A-Z][^']*'/g)) used.add(m[1]);
  }
  assert.ok(used.has('reload') && used.has('next') && used.has('close'), [...used].join());
  const tables = fs.readdirSync(path.join(web, 'gmap', 'stbl'));
  assert.strictEqual(tables.length, 12);
  const vm = require('node:vm');
  let keys = null;
  for (const t of tables) {
    const ctx = {};
    vm.runInNewContext(fs.readFileSync(path.join(web, 'gmap', 'stbl', t), 'utf8'), ctx);
    const k = Object.keys(ctx.gvoLang).sort();
    if (keys) assert.deepStrictEqual(k, keys, t);
    keys = k;
    for (const u of used) assert.ok(ctx.gvoLang[u], `${t} lacks ${u}`);
  }
});

test('every script and style sheet the UTF-16 pages load says it is UTF-8', () => {
  // Without the mark a browser reads them in the page's own encoding.
  const files = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(js|css)$/.test(e.name) || path.basename(dir) === 'maps' ||
               e.name === 'api') files.push(p);
    }
  };
  walk(path.join(root, 'data', 'ombrix', 'web'));
  files.push(path.join(root, 'data', 'ombrix', 'POI_Info.css'));
  assert.ok(files.length >= 20, String(files.length));
  for (const f of files) {
    const head = fs.readFileSync(f).subarray(0, 3);
    assert.deepStrictEqual([...head], [0xef, 0xbb, 0xbf], f);
  }
});

test('the coordinate box shows the decimal sign the program gives; commands keep the point', () => {
  const cases = [
    [',', '48,13493370; 11,45050049'],
    ['.', '48.13493370, 11.45050049'],
    ['', '48.13493370, 11.45050049'],     // none given: the point
    ['ab', '48.13493370, 11.45050049'],   // no single sign: the point
  ];
  for (const [sign, shown] of cases) {
    page.onDecimalSign(sign);
    assert.strictEqual(page.qmShownPosition(48.1349337, 11.45050049), shown, sign);
  }
  page.onDecimalSign(',');
  assert.strictEqual(page.qmShownPosition(-0.5, -120), '-0,50000000; -120,00000000');
  assert.strictEqual(page.qmAddress('mapMouseMove', ['48.13493370', '11.45050049']),
                     'cmd:mapMouseMove:48.13493370:11.45050049');
  page.onDecimalSign('.');
});
