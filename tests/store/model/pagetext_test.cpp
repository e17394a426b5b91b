// Texts of the web map page and the KMZ: place-mark and track records that
// the page's script reads (checked by evaluating them in node where it is
// installed), the encoded points and levels (decoded back here), attribute
// texts and KMZ descriptions.
#include "store/model/pagetext.h"

#include <cmath>
#include <fstream>

#include "model_fixture.h"
#include "settings/zonetime.h"
#include "utDM/filetime.h"
#include "utDM/strformat.h"
#include "utDM/textbuf.h"
#include "utDM/utf.h"

using namespace modeltest;

namespace {

using PageText = ModelTest;

std::string U8(const std::u16string& s) {
  return ToUtf8(s);
}

// Evaluates each record as a script expression in a fresh context and
// returns what the expression `pick` (over the value v) gives as JSON, one
// line per record; empty when node is missing.
std::vector<std::string> EvalInNode(const std::vector<std::u16string>& records,
                                    const std::string& pick) {
  std::vector<std::string> out;
  auto dir = testenv::MakeTempDir("node");
  // Under -e, the arguments after the script start at index 1 of process.argv, hence the slice.
  // The parentheses put around each record make its opening brace start an object and not a block,
  // and the empty context keeps a record from leaning on names that only the page defines.
  std::vector<std::string> argv = {
      "node", "-e",
      "const vm=require('vm'),fs=require('fs');"
      "for(const f of process.argv.slice(1)){"
      "const v=vm.runInNewContext('('+fs.readFileSync(f,'utf8')+')',{});"
      "process.stdout.write(JSON.stringify(" +
          pick + ")+'\\n');}"};
  // Passing the records through files keeps their quotes, line breaks and control characters off
  // the command line.
  for (size_t i = 0; i < records.size(); ++i) {
    auto f = dir / ("r" + std::to_string(i) + ".js");
    testenv::WriteFile(f, U8(records[i]));
    argv.push_back(f.string());
  }
  std::string text;
  int rc = testenv::Run(argv, &text);
  EXPECT_EQ(rc, 0) << text;
  size_t at = 0;
  // JSON.stringify escapes line breaks inside strings, so each raw newline ends one record. If the
  // last line has no newline, substr takes the rest and the loop ends.
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Decodes an encoded-polyline text (as stored: backslashes doubled for the
// script literal) into (lat, lon) pairs in degrees.
std::vector<std::pair<double, double>> DecodePolyline(std::u16string s) {
  std::u16string raw;
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops the escaping backslash and keeps the character after it, so a doubled backslash gives
    // one. A single backslash at the very end is kept as it is.
    if (s[i] == u'\\' && i + 1 < s.size()) ++i;
    raw.push_back(s[i]);
  }
  std::vector<int64_t> nums;
  size_t i = 0;
  while (i < raw.size()) {
    uint64_t v = 0;
    int shift = 0, b;
    // Each character carries five bits, lowest group first, offset by 63, and 0x20 says that
    // another follows. For example "_A" gives 32 and 2: the first adds no bits but continues, the
    // second adds 2 shifted by 5, so v is 64 and the number is 32.
    do {
      b = int(raw[i++]) - 63;
      v |= uint64_t(b & 0x1F) << shift;
      shift += 5;
    } while (b >= 0x20 && i < raw.size());
    // The lowest bit is the sign: 2 decodes to 1, 1 to -1 and 3 to -2.
    int64_t d = (v & 1) ? ~int64_t(v >> 1) : int64_t(v >> 1);
    nums.push_back(d);
  }
  std::vector<std::pair<double, double>> pts;
  int64_t lat = 0, lon = 0;
  // The numbers are differences, latitude before longitude. Summing them as integers and dividing
  // only at the end keeps rounding errors from piling up along the track. A number without a
  // partner is ignored.
  for (size_t k = 0; k + 1 < nums.size(); k += 2) {
    lat += nums[k];
    lon += nums[k + 1];
    pts.emplace_back(lat / 1e5, lon / 1e5);
  }
  return pts;
}

std::u16string Encode(const kdzLine_C* line, std::u16string* levels = nullptr) {
  TextBuf_S num, lev;
  EXPECT_TRUE(EncodeLinePolyline(line, &num, &lev));
  // The buffer stays null when nothing was written, and a string must not be built from a null
  // pointer.
  if (levels) *levels = lev.buffer ? lev.buffer : u"";
  return num.buffer ? num.buffer : u"";
}

// Puts each place mark at longitude 8.25 and latitude 46.5, the numbers that the expected records
// below spell out.
kdzPOI_C* MakePOI(kdzLib_C* lib, const char16_t* name, kdzObj_S* type = nullptr) {
  return static_cast<kdzPOI_C*>(NewPOI(name, lib, 0, 0, GeoPt_S(8.25, 46.5, 0), type, nullptr, 0));
}

// ---- encoded points and levels ----------------------------------------------------

TEST_F(PageText, UnitStepsEncodeAsSingleCharacters) {
  // Units of 0.00001 degree, each value half a unit in so truncation is exact.
  auto unit = [](int k) { return (k + 0.5) / 1e5; };
  int lats[] = {4600000, 4600001, 4600001, 4600000};
  kdzLine_C* line =
      MakeTrack(u"T", 4, [&](int i) { return GeoPt_S(unit(800000), unit(lats[i]), 0); });
  for (auto* p : Points(line)) p->dZoomLevel = 0;
  std::u16string levels;
  // The first point is written as a difference from zero and takes many characters, so only the
  // last six are compared: three points with one character each for latitude and longitude.
  std::u16string num = Encode(line, &levels);
  // After the first point: +1 is 2 ('A'), 0 is '?', -1 is 1 ('@'); longitude steps 0.
  EXPECT_EQ(num.substr(num.size() - 6), u"A???@?");
  EXPECT_EQ(levels, u"PPPP") << "17 - level 0 = 17, character 63 + 17";
}

TEST_F(PageText, HiddenPointsAreLeftOutButNotTheEnds) {
  kdzLine_C* line = MakeTrack(u"T", 6);
  auto pts = Points(line);
  // With every point hidden, whatever is still written is there because it is an end of the track.
  for (auto* p : pts) p->dZoomLevel = -1;
  std::u16string levels;
  auto decoded = DecodePolyline(Encode(line, &levels));
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_NEAR(decoded[1].second, pts.back()->fLongitude, 1e-5);
  EXPECT_EQ(levels, u"QQ") << "level -1 of the ends shows as 18";

  // A single point is both first and last and must still be written only once.
  kdzLine_C* one = MakeTrack(u"one", 1);
  EXPECT_EQ(DecodePolyline(Encode(one)).size(), 1u);
  // A track without points has nothing to encode and is refused, and so is a call without a buffer
  // for the levels.
  kdzLine_C* none = prj->NewLine(nullptr, route, u"none");
  TextBuf_S a, b;
  EXPECT_FALSE(EncodeLinePolyline(none, &a, &b));
  EXPECT_FALSE(EncodeLinePolyline(one, &a, nullptr));
}

TEST_F(PageText, EncodedTrackDecodesBack) {
  // A wandering track across the equator and the date line's neighbourhood.
  kdzLine_C* line = MakeTrack(u"T", 1500, [](int i) {
    // Latitude climbs from -0.2 to about 0.35 and changes sign on the way. Longitude swings around
    // 179.7 in growing arcs, so its steps come in both signs.
    return GeoPt_S(179.9 + 0.0003 * i * std::cos(i * 0.01) - 0.2,
                   -0.2 + 0.00037 * i + 0.001 * std::sin(i * 0.3), 0);
  });
  line->CalcLevels();
  std::vector<kdzWayPoint_C*> kept;
  auto pts = Points(line);
  // Works out independently which points the encoder should write: those visible at some level,
  // plus both ends whatever their level.
  for (size_t i = 0; i < pts.size(); ++i)
    if (pts[i]->GetLevel() >= 0 || i == 0 || i + 1 == pts.size()) kept.push_back(pts[i]);
  std::u16string levels;
  auto decoded = DecodePolyline(Encode(line, &levels));
  ASSERT_EQ(decoded.size(), kept.size());
  EXPECT_LT(kept.size(), pts.size()) << "some points are hidden at every level";
  for (size_t i = 0; i < kept.size(); ++i) {
    // Coordinates are cut to whole units of 0.00001 degree, so a decoded value may be off by up to
    // one unit. The bound is the same for the last point as for the first, which would fail if
    // errors added up.
    EXPECT_NEAR(decoded[i].first, kept[i]->fLatitude, 1e-5) << i;
    EXPECT_NEAR(decoded[i].second, kept[i]->fLongitude, 1e-5) << i;
    // Levels run the other way in the text: 17 minus the point's level, offset by 63, with one
    // character for each point written.
    EXPECT_EQ(int(levels[i]) - 63, 17 - kept[i]->GetLevel()) << i;
  }
}

// ---- track records -----------------------------------------------------------------

TEST_F(PageText, TrackRecordCarriesStyleBoxAndStart) {
  // The three points lie on latitude 46 at longitudes 8, 8.001 and 8.002, so the box has width but
  // no height.
  kdzLine_C* plain = MakeTrack(u"plain", 3);
  std::u16string rec;
  plain->WriteJsRecord(rec);
  // Without a style the colour is the quoted word null, not a bare null, and the width is 0.
  EXPECT_NE(rec.find(u"'color':\"null\",'width':0,"), std::u16string::npos) << U8(rec);
  EXPECT_EQ(rec.find(FormatW(u"{'id':%d,'name':\"plain\",", int(ObjId(plain)))), 0u);
  EXPECT_NE(rec.find(u"'minLat':46.000000,'minLon':8.000000,'maxLat':46.000000,'maxLon':8.002000"),
            std::u16string::npos)
      << "a box without area still reports its sides: " << U8(rec);
  EXPECT_NE(rec.find(u"'startLat':46.000000,'startLon':8.000000,'marker':null,'startMarker':null}"),
            std::u16string::npos);

  kdzVStyle_S* st = NewObjStyle(prj, plain);
  // The colour is written as six lowercase hex digits with leading zeros kept, so 0x0F gives 0f.
  // The fourth value, 0x80, does not appear in it.
  SetStyleFillColor(st, 0x12, 0xAB, 0x0F, 0x80);
  st->fVSWidth = 5;
  // Writing replaces what the string held, so the same string can serve for the second record.
  plain->WriteJsRecord(rec);
  EXPECT_NE(rec.find(u"'color':\"#12ab0f\",'width':5,"), std::u16string::npos) << U8(rec);
}

// ---- place-mark records ---------------------------------------------------------------

TEST_F(PageText, BarePlaceMarkRecord) {
  kdzPOI_C* poi = MakePOI(lib(), u"Hut");
  std::u16string rec;
  poi->WriteJsRecord(rec, u"");
  // Compares the whole record, so a change of key order, spacing or spelling fails here. The
  // page's script reads these keys by name, 'vedios' included.
  EXPECT_EQ(rec, FormatW(u"{'id':%d,'lat':46.500000,'lon':8.250000,'name':'Hut', 'UTC':[],"
                         u"'time':'','memo':'','isdest':false,'icon':null,'lineid':0,'marker':null,"
                         u"'photos':[],'vedios':[]}",
                         int(ObjId(poi))));
}

TEST_F(PageText, PlaceMarkRecordWithTimeTrackFilesAndIcon) {
  // The category brings the icon "flag", while the place mark gets a style of its own below. The
  // record must show the style's icon.
  kdzTypeD_S* dest = NewCategory(u"Dest", lib(), u"flag", 0);
  kdzPOI_C* poi = MakePOI(lib(), u"Lake", dest);
  // 2008-03-07 12:05:09 UTC as FILETIME halves.
  SetPropInt(poi, u"t1", 0x01C8805E);
  SetPropInt(poi, u"t2", int32_t(0x3C1E6E80u));
  kdzLine_C* line = MakeTrack(u"T", 3);
  // The track gives the place mark its 'lineid'. The time still comes from the two properties,
  // which go before the time of a point.
  kdzLine_C::InsertVPAtPoint(line, Points(line)[1], prj, u"vp", nullptr, poi);
  kdzVStyle_S* st = NewObjStyle(prj, poi);
  SetStyleIconName(u"lake.png", st);
  kdzTagFile_S* p1 = NewTagFileObj(u"a", OBJ_FILED, lib(), u"C:/a.jpg", FILE_PHOTO);
  kdzTagFile_S* p2 = NewTagFileObj(u"b", OBJ_FILED, lib(), u"C:/b.jpg", FILE_PHOTO);
  SetFileUserText(u"Sunset", p2);
  AttachFileToObj(p1, poi);
  AttachFileToObj(p2, poi);
  std::u16string rec;
  // With a thumbnail folder given, each photo's thumbnail is that folder plus p, the file's id and
  // .jpg, whatever the photo itself is called.
  poi->WriteJsRecord(rec, u"thumbs");
  int y, mo, d, h, mi, s;
  // The expected parts come from the same conversion the project uses, so this checks that t1 goes
  // in as the high half and t2 as the low half, not the calendar arithmetic.
  ASSERT_TRUE(FileTimeToYMDHMS(0x01C8805E, 0x3C1E6E80u, &y, &mo, &d, &h, &mi, &s));
  EXPECT_NE(rec.find(FormatW(u"'UTC':[%d,%d,%d,%d,%d,%d]", y, mo, d, h, mi, s)),
            std::u16string::npos)
      << U8(rec);
  // The pop-up's time as every window shows it, in the display zone.
  const uint64_t when = (uint64_t(0x01C8805E) << 32) | 0x3C1E6E80u;
  EXPECT_NE(rec.find(u"'time':'" + FormatDispTime(when).toStdU16String() + u"'"),
            std::u16string::npos)
      << U8(rec);
  EXPECT_NE(rec.find(u"'isdest':true,'icon':'lake.png',"), std::u16string::npos);
  EXPECT_NE(rec.find(FormatW(u"'lineid':%d,", int(ObjId(line)))), std::u16string::npos)
      << "the track the place mark was pushed on";
  std::u16string photos = FormatW(
      u"'photos':[{'id':%d,'thumb':'thumbs/p%d.jpg','link':'C:/a.jpg','title':''},"
      u"{'id':%d,'thumb':'thumbs/p%d.jpg','link':'C:/b.jpg','title':'Sunset'}],'vedios':[]}",
      int(ObjId(p1)), int(ObjId(p1)), int(ObjId(p2)), int(ObjId(p2)));
  EXPECT_NE(rec.find(photos), std::u16string::npos) << U8(rec);

  std::u16string entry;
  // Without a thumbnail folder the photo's own path stands in as its thumbnail.
  WriteJsFileEntry(entry, p1, u"");
  EXPECT_EQ(entry,
            FormatW(u"{'id':%d,'thumb':'C:/a.jpg','link':'C:/a.jpg','title':''}", int(ObjId(p1))));
  kdzTagFile_S* song = NewTagFileObj(u"s", OBJ_FILED, lib(), u"C:/s.mp3", FILE_MEDIA);
  // A media file gets no 'thumb' key even when a folder is given. The entry replaces the earlier
  // text, as the exact comparison below needs.
  WriteJsFileEntry(entry, song, u"thumbs");
  EXPECT_EQ(entry, FormatW(u"{'id':%d,'link':'C:/s.mp3','title':''}", int(ObjId(song))));
}

// ---- attribute texts and KMZ descriptions --------------------------------------------------

class AttrTexts : public PageText {
 protected:
  // Every attribute defined by Value belongs to this category, and poi must be of the category for
  // its values to show.
  kdzTypeD_S* cat = nullptr;
  kdzPOI_C* poi = nullptr;

  // The base class opens the project, so it has to run before anything is created through lib().
  void SetUp() override {
    PageText::SetUp();
    cat = NewCategory(u"Cafe", lib(), u"cup", 0);
    poi = MakePOI(lib(), u"p", cat);
  }
  // Defines a new attribute and gives the current poi a value for it. The order of the calls is
  // the order in which the texts come out.
  void Value(const char16_t* name, uint8_t type, const char16_t* text, bool hidden = false) {
    kdzValD_S* d = NewAttrDef(lib(), name, cat, type, hidden);
    NewVal(poi, lib(), d, text);
  }
  std::u16string Attr() const {
    std::u16string s;
    poi->WriteAttrText(s);
    return s;
  }
  std::u16string Kml() const {
    std::u16string s;
    poi->WriteKmlDescription(s);
    return s;
  }
};

TEST_F(AttrTexts, RatingsShowOnlyAboveZero) {
  // The rating becomes part of an image path, so only a positive number may get there. The value
  // that starts with 3 but goes on with a quote must be dropped whole, not read as 3.
  struct Case {
    const char16_t* value;
    const char16_t* want;
  } cases[] = {
      {u"3", u"<img src=\"../../res/Rating_3.png\" /> <br />"},
      {u"0", u""},
      {u"-2", u""},
      {u"good", u""},
      {u"3\" onerror=\"x", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    // A fresh place mark for each case, since values given to the earlier one would otherwise show
    // up again in the text.
    poi = MakePOI(lib(), u"p", cat);
    Value(u"Rating", ATTR_RATING, c.value);
    EXPECT_EQ(Attr(), c.want) << U8(c.value);
  }
}

TEST_F(AttrTexts, TextsAreEscapedAndHiddenOnesSkipped) {
  Value(u"Note", ATTR_TEXT, u"<b>fish</b> & \"chips\"\nopen");
  Value(u"Secret", ATTR_TEXT, u"hidden", true);
  Value(u"Open", ATTR_FLAG, u"yes");
  // On the web page the line break inside the note turns into a br tag, and each value that is
  // shown ends with a space and another one.
  EXPECT_EQ(Attr(), u"&lt;b&gt;fish&lt;/b&gt; &amp; &quot;chips&quot;<br />open <br />yes <br />");
  EXPECT_EQ(Kml(), u"<b>fish</b> & \"chips\"\nopen <br />yes <br />")
      << "the KMZ keeps its markup and leaves hidden values out";
}

TEST_F(AttrTexts, CategoryTagsShowTheirDisplayName) {
  // A value names its tag by the tag's name, here "17". The display name is shown if the tag has
  // one, otherwise the tag's own name as for 18, and the bare value when no tag matches, as for
  // 99.
  kdzTagFile_S* tag = NewTagFileObj(u"17", OBJ_TAGD, lib(), nullptr, 0);
  SetPropText(tag, u"_CAShowName", u"Veggie <3");
  NewTagFileObj(u"18", OBJ_TAGD, lib(), nullptr, 0);
  Value(u"Kind", ATTR_CATTAG, u"17");
  Value(u"Kind2", ATTR_CATTAG, u"18");
  Value(u"Kind3", ATTR_CATTAG, u"99");
  EXPECT_EQ(Attr(), u"<b>Veggie &lt;3</b> <br /><b>18</b> <br /><b>99</b> <br />");
}

TEST_F(AttrTexts, KmzDescriptionCannotCloseItsCData) {
  // This character sequence ends a CDATA section, so neither an attribute value nor a file's text
  // may carry it through unchanged.
  Value(u"Note", ATTR_TEXT, u"a]]>b");
  kdzTagFile_S* f = NewTagFileObj(u"a", OBJ_FILED, lib(), u"C:/a.jpg", FILE_PHOTO);
  SetFileUserText(u"x]]>y", f);
  AttachFileToObj(f, poi);
  std::u16string kml = Kml();
  EXPECT_EQ(kml.find(u"]]>"), std::u16string::npos) << U8(kml);
  EXPECT_NE(
      kml.find(FormatW(u"<br /><img src=\"photo/p%d.jpg\" /><br />x]]&gt;y<br />", int(ObjId(f)))),
      std::u16string::npos)
      << U8(kml);
}

// ---- records in a script engine ----------------------------------------------------------

const char16_t* const kNastyNames[] = {
    u"O'Brien \"the\" \\ Great", u"</script><script>alert(1)</script>",
    u"line\nbreak\ttab\r",       u"<!-- comment --> & more",
    u"sep\u2028par\u2029end",    u"ctrl\x01\x1f",
};

TEST_F(PageText, RecordsParseAsScriptWithTheirTextsIntact) {
  if (!testenv::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  std::vector<std::u16string> records;
  std::vector<std::u16string> names;
  kdzTypeD_S* cat = NewCategory(u"Cafe", lib(), u"cup", 0);
  kdzValD_S* note = NewAttrDef(lib(), u"Note", cat, ATTR_TEXT, false);
  for (const char16_t* name : kNastyNames) {
    kdzPOI_C* poi = MakePOI(lib(), name, cat);
    // The same text goes into the attribute, icon name, photo path and photo title, so each of
    // these fields is tried with each awkward name.
    NewVal(poi, lib(), note, name);
    SetStyleIconName(name, NewObjStyle(prj, poi));
    kdzTagFile_S* f = NewTagFileObj(u"f", OBJ_FILED, lib(), name, FILE_PHOTO);
    SetFileUserText(name, f);
    AttachFileToObj(f, poi);
    std::u16string rec;
    poi->WriteJsRecord(rec, u"");
    // Place mark and track records alternate, so name i has its place mark at 2 * i and its track
    // at 2 * i + 1. The comparisons below count on this order.
    records.push_back(rec);
    kdzLine_C* line =
        MakeTrack(name, 40, [](int i) { return GeoPt_S(8 + i * 0.001, 46 + (i % 3) * 0.0007, 0); });
    line->CalcLevels();
    line->WriteJsRecord(rec);
    records.push_back(rec);
    names.push_back(name);
  }
  for (const std::u16string& r : records) {
    // Nothing in a record may end the page's script element or open a comment.
    std::string low = U8(r);
    // Script tags match in any letter case, so the search runs on lowercase text. The cast matters
    // because tolower is undefined for negative values, which UTF-8 bytes can be as plain char.
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(low.find("</script"), std::string::npos) << low;
    EXPECT_EQ(low.find("<!--"), std::string::npos) << low;
  }
  // One expression serves both kinds of record. Tracks have no icon, photos or memo, so those
  // three places come back as null.
  auto got =
      EvalInNode(records, "[v.name, v.icon||null, v.photos?v.photos[0].title:null, v.memo||null]");
  ASSERT_EQ(got.size(), records.size());
  // Spells a text the way JSON.stringify does. That function also has short forms for backspace
  // and form feed, which this lambda lacks, so a new test name must not contain them.
  auto json = [](const std::u16string& s) {
    std::string out = "\"";
    for (char16_t c : s) {
      switch (c) {
        case u'"':
          out += "\\\"";
          break;
        case u'\\':
          out += "\\\\";
          break;
        case u'\n':
          out += "\\n";
          break;
        case u'\t':
          out += "\\t";
          break;
        case u'\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
          } else {
            // Converts one UTF-16 unit at a time, which works only while the names stay free of
            // surrogate pairs.
            out += U8(std::u16string(1, c));
          }
      }
    }
    return out + "\"";
  };
  for (size_t i = 0; i < names.size(); ++i) {
    std::u16string trimmed = names[i];
    // Records drop line breaks at the end of a text but keep those inside, so "line\nbreak\ttab\r"
    // loses only its last character.
    while (!trimmed.empty() && (trimmed.back() == u'\n' || trimmed.back() == u'\r'))
      trimmed.pop_back();
    std::u16string memo;
    // The memo is built from the untrimmed name, because attribute text turns line breaks into
    // markup and does not cut them off.
    AppendHtmlText(memo, names[i].c_str());
    memo += u" <br />";
    std::string poiWant =
        "[" + json(trimmed) + "," + json(trimmed) + "," + json(trimmed) + "," + json(memo) + "]";
    EXPECT_EQ(got[2 * i], poiWant) << "place mark " << i;
    std::string lineWant = "[" + json(trimmed) + ",null,null,null]";
    EXPECT_EQ(got[2 * i + 1], lineWant) << "track " << i;
  }
  // The script engine reads the same points the decoder here reads.
  auto nums = EvalInNode({records[1]}, "v.num");
  ASSERT_EQ(nums.size(), 1u);
  // The script engine has already undone the doubled backslashes, so they are undone here as well
  // before the text is put into JSON form.
  EXPECT_EQ(nums[0], json([&] {
              std::u16string s = Encode(Lines()[0]);
              std::u16string raw;
              for (size_t k = 0; k < s.size(); ++k) {
                if (s[k] == u'\\') ++k;
                raw.push_back(s[k]);
              }
              return raw;
            }()));
}

}  // namespace
