// The keyword table: for every command keyword whose item class exists, the function that
// makes its item from a split line. "include" is not here: it makes no item, Scripter::Load
// handles it. A keyword absent from the table is an invalid command.
#pragma once

#include <string_view>

class Scripter;
class ScriptItem;
struct ScriptCommand;

// Makes the item of one line: owner, the split line (its arguments not yet converted) and the
// base time of the script file being read. Returns a new item the caller owns.
using ScriptItemMaker = ScriptItem* (*)(Scripter* owner, const ScriptCommand& line, float baseTimeMs);

// The maker for a lower-case command, or null when it is not a keyword. The comparison is
// exact, byte by byte.
ScriptItemMaker FindScriptKeyword(std::string_view command);
