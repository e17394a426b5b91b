#pragma once
// The logger command object: File > Read Log and File > Clear Log. Each runs
// its whole command (hint box, progress dialog, the logger operation,
// messages); the caller shows nothing itself.
#include "store/command/cmdobj.h"

class gpsCmdObj_C : public cmdObj_V {
 public:
  // Built on first use, destroyed at exit.
  static gpsCmdObj_C& g_GetGpsCmdObj();
  ~gpsCmdObj_C() override;

  // Downloads the log into the open project and lets the user keep tracks
  // of it; true when tracks were taken over (NTF_LOG_READ was broadcast).
  // Whatever fails or is cancelled leaves the project as it was.
  bool ReadLog();
  // Asks, then erases the logger's memory.
  void ClearLog();

  // Sender id of the command's broadcasts.
  int HubId() const { return m_hubId; }

 private:
  gpsCmdObj_C();
  int m_hubId = 0;
};
