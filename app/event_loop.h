// The event loop: the program's only loop while it runs.
//
// One pass reads one key without waiting into KeyText and KeyCode; Esc (any
// key with code 27, Ctrl+[ included) leaves through ExitProgram and skips
// the rest of the pass, whatever bytes are waiting; any other key goes to
// HandleSendKey; then, when a receive event waits (ReceiveCount above 0, or
// a device that went away), DrainReceiveBuffer shows every waiting byte or
// reports the device. So a key typed while bytes arrive is handled
// first and the bytes are shown in the same pass.
//
// Between passes the loop sleeps in WaitForKeyOrData when the pass found no
// key, instead of spinning; keys that are still waiting are taken by the
// next passes at once. The loop knows the panes only through its Steps.
#pragma once

#include "app/key_source.h"
#include "platform/text_mode/keys.h"

namespace tov {

class EventLoop {
 public:
  // The panes' parts of a pass, called directly (the program's panes, or
  // a test's record of the calls).
  class Steps {
   public:
    virtual void HandleSendKey() = 0;
    virtual bool ReceiveWaiting() = 0;
    virtual void DrainReceiveBuffer() = 0;
    virtual void ExitProgram() = 0;  // does not return: throws ProcessEnd

   protected:
    ~Steps() = default;
  };

  // The loop writes the pass's key into `key`, which the send pane reads.
  EventLoop(KeySource& keys, CurrentKey& key, Steps& steps);

  // One pass; true when it read a key.
  bool RunPass();

  // Passes until the program ends (ProcessEnd).
  [[noreturn]] void Run();

 private:
  KeySource& keys_;
  CurrentKey& key_;
  Steps& steps_;
};

}  // namespace tov
