// Result codes of project, icon and file operations, with the English
// message the command layer shows for each ("%s" takes the project or file
// name the operation received).
#pragma once

enum PrjErr : int {
  PRJ_OK = 0,
  PRJ_ERR_COPY_FILE = 1,
  PRJ_ERR_CREATE_FOLDER = 2,
  PRJ_ERR_CREATE_FILE = 3,
  PRJ_ERR_CREATE_MAP = 4,
  PRJ_ERR_DELETE_FILE = 5,
  PRJ_ERR_DELETE_MAP = 6,
  PRJ_ERR_DELETE_PRJ = 7,
  PRJ_ERR_DELETE_TEMPLATE = 8,
  PRJ_ERR_NAME_INVALID = 9,
  PRJ_ERR_ICON_EXISTS = 10,
  PRJ_ERR_NOT_FOLDER = 11,
  PRJ_ERR_DEVICE_LIB = 12,
  PRJ_ERR_MOVE_FILE = 13,
  PRJ_ERR_NO_ACTIVE = 14,
  PRJ_ERR_OPEN_PRJ = 15,
  PRJ_ERR_PRJ_EXISTS = 16,
  PRJ_ERR_NO_SUCH_PRJ = 17,
  PRJ_ERR_RENAME_PRJ = 18,
  PRJ_ERR_RENAME_FOLDER = 19,
  PRJ_ERR_SAVE_PRJ = 20,
  PRJ_ERR_NO_SUCH_TEMPLATE = 21,
  PRJ_ERR_TEMPLATE_EXISTS = 22,
  PRJ_ERR_DEVICE_CONNECT = 23,
  PRJ_ERR_DEVICE_NO_DATA = 24,
  // The saved project changed since it was opened (another instance saved
  // it); the shell asks before anything is overwritten, so no message.
  PRJ_ERR_SAVED_ELSEWHERE = 25,
};

// The printf-style English message of a code; null for 0 and unknown codes.
const char* PrjErrMessage(int code);
