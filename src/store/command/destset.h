// Destinations: place marks of the project's top place-mark category "Dest"
// that carry a brief text, a description, a rating, free tag words, a
// destination category and a local name as custom attribute values. The
// destination set is the process-wide list of the open project's
// destinations with the tag words in use.
//
// Destination categories are tag records (TagD) named by a number in decimal
// ("0", "1", ...) with the display name in their "_CAShowName" property; a
// destination's "catid" value holds that number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

class kdzLib_C;
class kdzPOI_C;
struct kdzTypeD_S;

// One destination.
struct DestItem_S {
  std::vector<int> tagIds;  // ids of its tag words, each once
  // How many times each id was counted (a word typed twice counts twice), so
  // that releasing the words gives back exactly what was taken.
  std::vector<int> tagUses;
  kdzPOI_C* poi = nullptr;
  std::u16string text;

  // Each reads empty (or -1) and writes nothing without a place mark or an
  // open project.
  std::u16string GetName() const;
  std::u16string GetBrief() const;
  std::u16string GetDescription() const;
  std::u16string GetTagText() const;
  void SetBrief(const std::u16string& text);
  void SetDescription(const std::u16string& text);
  // -1 when unset.
  int GetRating() const;
  int GetCatId() const;
  // Stored as "%d" text.
  void SetRating(int rating);
  void SetCatId(int id);
  // Replaces the tag words from a typed text and stores the text as typed.
  void SetTagText(const std::u16string& text);
  // Appends the words of its tag ids; the list's count.
  int GetTagWords(std::vector<std::u16string>& words) const;
  // The display name of its destination category, empty when none.
  std::u16string GetCategoryName() const;
  // A display name that no destination category carries changes nothing.
  void SetCategoryName(const std::u16string& name);
};

// A tag word in use: its id (never reused), how many destinations use it.
struct DestTagWord_S {
  int id = 0;
  int useCount = 0;
  std::u16string word;
};

class DestSet_C {
 public:
  static DestSet_C& g_GetDestSet();

  // Prepares the set for the project just loaded: the category "Dest" with
  // its seven attributes, the icon "destination", the destination categories
  // from the default names when the project has none, then the items (and,
  // with preload, the destinations of the program folder's "preload.dst").
  void Setup(const std::vector<std::u16string>& defaultCategories, bool preload);
  // Builds the items once per load; nothing without a project.
  void Load(bool preload);
  // The item of a place mark of the category "Dest", or null. Loads first.
  DestItem_S* FindByPOI(const kdzPOI_C* poi);
  // A new destination place mark with its values, appended; null when no
  // place mark could be made (no project open).
  DestItem_S* AddDest(const std::u16string& name, const std::u16string& categoryName,
                      const std::u16string& tagText, int rating, const std::u16string& brief,
                      const std::u16string& description, double longitude, double latitude);
  // Releases its tag words, deletes its place mark and frees the item;
  // nothing for an item not in the list.
  void RemoveDest(DestItem_S* item);

  // -1 for an empty word; else the id of the word equal to it ignoring case
  // (its use count goes up by 1) or of a new word with use count 1.
  int AddTagWord(const std::u16string& word);
  std::u16string GetTagWordText(int id) const;
  // The id of the word equal to it ignoring case; -1 for none or empty.
  int FindTagWord(const std::u16string& word) const;
  // Lowers the use count of the word with that id by 1.
  void ReleaseTagWord(int id);
  // Gives back every use the item's words took and empties its id list.
  void ReleaseTagWords(DestItem_S& item);

  // Copies the destinations of a package file into the open project; false
  // when the file cannot be unpacked or opened. The package is unpacked into
  // a private temporary folder that is removed afterwards: the workspace is
  // never touched.
  bool ImportPreload(const std::filesystem::path& package);

  const std::list<DestItem_S>& Items() const { return m_items; }
  const std::vector<DestTagWord_S>& TagWords() const { return m_tagWords; }
  kdzTypeD_S* GetCategory() const { return m_category; }
  bool IsLoaded() const { return m_loaded != 0; }

 private:
  DestSet_C() = default;
  // Forgets the items when they belong to a library that is no longer open.
  void CheckLib();
  void FreeItems();

  std::list<DestItem_S> m_items;
  uint8_t m_loaded = 0;
  kdzTypeD_S* m_category = nullptr;
  kdzLib_C* m_lib = nullptr;  // the library the items and the category are of
  uint64_t m_openSerial = 0;  // and the project manager's count of opens then
  std::vector<DestTagWord_S> m_tagWords;
  int m_nextTagId = 1;
};

// Number of tag records (TagD) of the open project; 0 without a project.
int GetTagCount();
// "_CAShowName" of the tag record named exactly by the number in decimal.
std::u16string GetTagShowName(int number);
// The number of the first tag record whose "_CAShowName" equals the name
// ignoring case; -1 when none or no project.
int FindTagIdByShowName(const std::u16string& name);
// Reads one word from pos: blanks and tabs are skipped; a word in double
// quotes runs to the closing quote (or the end) and may hold blanks, any
// other ends at a blank, a tab or the end. A non-empty word is appended.
// Returns the position after the word.
size_t ParseTagWord(const std::u16string& text, size_t pos, std::vector<std::u16string>& words);
// 1 when every character is below 256, else the first one of 256 or above
// with its low 8 bits cleared.
int GetTextCharBlock(const std::u16string& text);
