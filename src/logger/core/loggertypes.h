#pragma once
// Result codes, progress stages and the progress record of the logger layer.

// Result of every logger operation.
enum LoggerResult : int {
  LOGGER_OK = 0,
  LOGGER_NO_CONNECT = 1,    // no port could be opened or found
  LOGGER_WRITE_FAILED = 2,  // settings incomplete or not written, erase unconfirmed
  LOGGER_READ_FAILED = 3,   // download failed or stalled
  LOGGER_PROJECT_FAILED = 10,
  LOGGER_CANCELLED = 12,
  LOGGER_NO_DATA = 13,
  LOGGER_NO_DEVICE = 14,  // no sentence came, or the logger did not identify
};

// Stage codes passed to the progress callback.
enum LoggerStage : int {
  STAGE_CREATE_LINE = 104,  // arg: tracks created so far
  STAGE_SCAN_PORT = 105,    // arg: port number
  STAGE_READ_LOG = 106,
  STAGE_READ_STATUS = 107,
  STAGE_CLEAR_LOG = 108,
  STAGE_CONFIG_LOG = 109,
  STAGE_RETRIEVE = 112,  // args: bytes received, last address
};

// (position, user data, stage, argument 1, argument 2) -> false to cancel.
using LoggerProgressFn = bool (*)(int position, void* user, int stage, int arg1, int arg2);

// Progress record of one logger operation.
struct DeviceProgress_S {
  int current = 0;
  int end = 100;
  LoggerProgressFn callback = nullptr;
  void* user = nullptr;

  // Calls the callback with the current position; true without a callback.
  bool Report(int stage, int arg1 = 0, int arg2 = 0) const {
    return callback ? callback(current, user, stage, arg1, arg2) : true;
  }
};
