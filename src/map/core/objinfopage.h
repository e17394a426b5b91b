// The HTML information page of a place mark or a track, shown in the
// information pane and in the map's information balloon.
//
// A caller appends WriteHead, WriteBody and WriteEnd to one text. Every
// name, label, value, path and address lands escaped: text as character
// references, addresses with what could end their quote percent-encoded,
// so nothing a user typed can open markup, run a script or leave an href.
#pragma once

#include <string>

struct kdzObj_S;
struct kdzTypeD_S;
struct kdzVal_S;
struct kdzValD_S;
class kdzLine_C;
class kdzPOI_C;

// Value types of attribute definitions as the page shows them.
enum : int {
  INFO_ATTR_FLAG = 3,
  INFO_ATTR_RATING = 9,
  INFO_ATTR_ADDRESS = 10,
  INFO_ATTR_FILE = 11,
  INFO_ATTR_TEXT = 12,
  INFO_ATTR_PICTURE = 15,
  INFO_ATTR_PRICE = 16,
};

// Pictures at least this wide are shown small, linked to the full picture.
constexpr int kInfoPictureSmallFrom = 300;

// Builder of one object's page; the caller sets the unit after construction.
class CObjInfoStylize {
 public:
  virtual ~CObjInfoStylize();

  // "<html>", the head with title and style sheet.
  virtual void WriteHead(std::u16string& text);
  // The heading and the table of rows; nothing without an object.
  virtual void WriteBody(std::u16string& text) = 0;
  virtual void WriteEnd(std::u16string& text);

  // Place mark: the latitude/longitude unit (0 degrees, minutes and
  // seconds; else decimal degrees). Track: the distance unit.
  int m_nUnit = 0;

 protected:
  CObjInfoStylize(kdzObj_S* obj, int unit) : m_nUnit(unit), m_pObj(obj) {}

  virtual std::u16string GetTitle() = 0;
  virtual void WriteStyleLink(std::u16string& text);
  virtual void WriteRows(std::u16string& text) = 0;
  virtual void WriteTypeRow(std::u16string& text, kdzTypeD_S* category) = 0;

  // The heading and table around WriteRows.
  void WriteBodyAs(std::u16string& text, const char16_t* headerClass, const char16_t* name);
  // Type row with the category's icon, the default icon of the kind when
  // the project has none of that name.
  void WriteTypeRowWith(std::u16string& text, kdzTypeD_S* category, const char16_t* defaultIcon);
  // The rows of the category's attributes, the outermost parent's first.
  void WriteAttrRows(std::u16string& text, kdzTypeD_S* category);
  void WriteValueRow(std::u16string& text, const kdzValD_S* def, const kdzVal_S* value);
  virtual const kdzVal_S* GetAttrValue(const kdzValD_S* def) = 0;

  kdzObj_S* m_pObj;
  std::u16string m_strNotes;  // note rows, written after all other rows
};

class CPoiInfoStylize : public CObjInfoStylize {
 public:
  explicit CPoiInfoStylize(kdzPOI_C* poi);
  void WriteBody(std::u16string& text) override;

 protected:
  std::u16string GetTitle() override;
  void WriteRows(std::u16string& text) override;
  void WriteTypeRow(std::u16string& text, kdzTypeD_S* category) override;
  const kdzVal_S* GetAttrValue(const kdzValD_S* def) override;
};

class CRouteInfoStylize : public CObjInfoStylize {
 public:
  explicit CRouteInfoStylize(kdzLine_C* line);
  void WriteBody(std::u16string& text) override;

 protected:
  std::u16string GetTitle() override;
  void WriteRows(std::u16string& text) override;
  void WriteTypeRow(std::u16string& text, kdzTypeD_S* category) override;
  const kdzVal_S* GetAttrValue(const kdzValD_S* def) override;
};

// Image file names of a rating and of a price rating ("Rating_5.png" ...
// "Rating_0.png", "PriceRating_5.png" ... "PriceRating_0.png").
std::u16string GetRatingImage(const std::u16string& text);
std::u16string GetPriceRatingImage(const std::u16string& text);

// A page picture of the program folder's "Res" folder.
std::u16string GetInfoResPath(const std::u16string& fileName);

// Width of a picture file read from its header without decoding it; -1 when
// the file is not a picture that can be read.
int GetPictureWidth(const std::u16string& path);

// A category's name as the pages show it: the categories every project is
// given in the interface language, any other as the user named it.
std::u16string ShownCategoryName(const kdzTypeD_S* category);

// A coordinate as the pages show it: unit 0 degrees, minutes, seconds and
// the hemisphere letter; any other unit decimal degrees with the interface
// language's decimal sign. axis: 1 longitude, 2 latitude.
std::u16string FormatInfoCoord(double degrees, int axis, int unit);
