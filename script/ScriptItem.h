// ScriptItem: the base of every command item. The script reader makes one item per command
// line, with its arguments already converted; the Scripter owns the items and runs them in
// script order. An item reaches what it works on through its owner and owns none of it.
#pragma once

#include <atlstr.h>

class Scripter;

class ScriptItem {
 public:
  // Stores the line and the owner and does nothing else; derived constructors likewise only
  // store their converted arguments.
  ScriptItem(Scripter* owner, const CString& text) : text(text), owner(owner) {}
  virtual ~ScriptItem() = default;

  ScriptItem(const ScriptItem&) = delete;
  ScriptItem& operator=(const ScriptItem&) = delete;

  // Runs the item at script time scriptTimeMs (demo time minus Scripter::timeOffset, taken
  // just before this call). True: done, the sequencer goes on to the next item in the same
  // frame. False: still waiting; the sequencer stops for this frame and calls the same item
  // again next frame with that frame's script time.
  virtual bool Execute(float scriptTimeMs) = 0;

  CString text;      // the whole trimmed script line
  Scripter* owner;   // the sequencer that owns and runs the item
};
