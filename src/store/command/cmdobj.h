// Base of the command objects: process-wide singletons, one per area, that
// run the commands changing stored data on behalf of the windows that offer
// them.
#pragma once

class cmdObj_V {
 public:
  // The singletons are destroyed through the base at exit.
  virtual ~cmdObj_V() = default;

 protected:
  cmdObj_V() = default;
  cmdObj_V(const cmdObj_V&) = delete;
  cmdObj_V& operator=(const cmdObj_V&) = delete;
};
