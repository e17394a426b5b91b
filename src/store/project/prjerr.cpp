/*
 * Turns a project result code into its message by using the code as an index into a fixed table.
 */
#include "store/project/prjerr.h"

const char* PrjErrMessage(int code) {
  // The order must follow PrjErr exactly: entry 9, for example, is the text of
  // PRJ_ERR_NAME_INVALID. A new code with a message needs its entry at the same position.
  static const char* const kMessages[] = {
      nullptr,
      "Failed to copy file - %s!",
      "Fail to create directory - %s !",
      "Failed to create file - %s!",
      "Failed to create map - %s!",
      "Failed to delete file - %s!",
      "Failed to delete map - %s!",
      "Failed to delete project - %s!",
      "Failed to delete template project - %s!",
      "Name exists or is invalid. Please give another new name.",
      "Icon '%s' exists.",
      "'%s' is not a directory!",
      "Failed to load rapi.dll!",
      "Failed to move file - %s!",
      "There is no active project!",
      "Failed to open project - %s.",
      "Project exists!",
      "Project - '%s' is not exist.",
      "Failed to rename project - %s!",
      "Failed to rename directory - %s!",
      "Failed to save project - %s!",
      "Template project '%s' is not exist.",
      "Template project %s exists.\nReplace it with the current project?",
      "Failed to connect to Windows Mobile device!",
      "No data in device.",
  };
  // The 25 entries cover 0 to 24, so PRJ_ERR_SAVED_ELSEWHERE (25) gives null, as do 0 and negative
  // codes.
  if (code <= 0 || code >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return nullptr;
  return kMessages[code];
}
