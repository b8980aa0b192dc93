/*
 * Turns the first word of a script line into the function that builds the matching command item.
 * The first lookup copies the rows into a table sorted by name, and every lookup binary-searches
 * that copy, so the rows can be written in any order. Scripter::ParseScript calls the maker it
 * gets with itself as owner, the split line and the file's base time, then appends the new item to
 * its list. Arguments are thus converted while the script loads, not when the item runs; only the
 * fog colour is handed on as text.
 */
#include "script/ScriptKeywords.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "script/FlashItems.h"
#include "script/ImageItems.h"
#include "script/LayerItems.h"
#include "script/MusicItems.h"
#include "script/SceneItems.h"
#include "script/ScriptReader.h"
#include "script/ShakeItem.h"
#include "script/TimingItems.h"

namespace {

// Must stay default-constructible, because SortedKeywords creates its array before filling it.
struct Keyword {
  std::string_view name;
  // A plain function pointer: the lambdas below convert to it only because they capture nothing.
  ScriptItemMaker make;
};

// One row per keyword: the keyword, its arguments converted as the item's constructor takes
// them. "time" arguments get the file's base time; nothing else does.
const Keyword kKeywords[] = {
    {"settime", [](Scripter* o, const ScriptCommand& c, float base) -> ScriptItem* {
       // With a base of 2000, "settime 500" passes 2500. The base is the number on the include
       // line that named this file; bases of nested includes do not add up.
       return new SetTime(o, c.line, c.Time(1, base));
     }},
    {"setflashtime", [](Scripter* o, const ScriptCommand& c, float base) -> ScriptItem* {
       return new SetFlashTime(o, c.line, c.Time(1, base));
     }},
    {"setscenetime", [](Scripter* o, const ScriptCommand& c, float base) -> ScriptItem* {
       return new SetSceneTime(o, c.line, c.Time(1, base));
     }},
    {"waituntil", [](Scripter* o, const ScriptCommand& c, float base) -> ScriptItem* {
       return new WaitUntil(o, c.line, c.Time(1, base));
     }},
    {"wait", [](Scripter* o, const ScriptCommand& c, float base) -> ScriptItem* {
       return new Wait(o, c.line, c.Time(1, base));
     }},
    {"loadflash", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // The file name keeps its letter case, but the slot is lower-cased, so "Intro" here and
       // "INTRO" in a later playflash give the same slot name.
       return new LoadFlash(o, c.line, c.Name(1), c.Slot(2));
     }},
    {"freeflash", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new FreeFlash(o, c.line, c.Slot(1));
     }},
    {"playflash", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new PlayFlash(o, c.line, c.Slot(1), c.Integer(2), c.Integer(3));
     }},
    {"stopflash", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new StopFlash(o, c.line);
     }},
    {"loadimage", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new LoadImage(o, c.line, c.Name(1), c.Slot(2));
     }},
    {"createcolor", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new CreateColor(o, c.line, c.Integer(1), c.Integer(2), c.Integer(3), c.Slot(4));
     }},
    {"freeimage", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new FreeImage(o, c.line, c.Slot(1));
     }},
    {"setlayer", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // The slot comes first here, while the later layer rows that take arguments start with an
       // integer.
       return new SetLayer(o, c.line, c.Slot(1), c.Integer(2));
     }},
    {"removelayer", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new RemoveLayer(o, c.line, c.Integer(1));
     }},
    {"clearlayers", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new ClearLayers(o, c.line);
     }},
    {"setlayerpos", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetLayerPos(o, c.line, c.Integer(1), c.Number(2), c.Number(3));
     }},
    {"setlayeralpha", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetLayerAlpha(o, c.line, c.Integer(1), c.Number(2));
     }},
    {"setlayerposdelta", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetLayerPosDelta(o, c.line, c.Integer(1), c.Number(2), c.Number(3));
     }},
    {"setlayeralphadelta", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetLayerAlphaDelta(o, c.line, c.Integer(1), c.Number(2));
     }},
    {"setlayeradditive", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // Any non-zero integer means true; a missing or non-numeric argument reads as 0 and so
       // means false.
       return new SetLayerAdditive(o, c.line, c.Integer(1), c.Integer(2) != 0);
     }},
    {"loadmusic", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new LoadMusic(o, c.line, c.Name(1), c.Slot(2));
     }},
    {"freemusic", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new FreeMusic(o, c.line, c.Slot(1));
     }},
    {"playmusic", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new PlayMusic(o, c.line, c.Slot(1), c.Integer(2));
     }},
    {"stopmusic", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new StopMusic(o, c.line);
     }},
    {"setvolume", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetVolume(o, c.line, c.Integer(1));
     }},
    {"loadscene", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new LoadScene(o, c.line, c.Name(1), c.Slot(2));
     }},
    {"freescene", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new FreeScene(o, c.line, c.Slot(1));
     }},
    {"playscene", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // Empty tells a missing speed from a written 0, since Number gives 0 for both: "playscene
       // a" runs at 1.0, "playscene a 0" holds the scene clock at 0.
       return new PlayScene(o, c.line, c.Slot(1), c.Empty(2) ? 1.0f : c.Number(2));
     }},
    {"xfadescene", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // Duration and offset are read as integers, then widened to the floats the item holds. A
       // missing duration is 0, which DrawScenes counts as finished once script time reaches the
       // fade's start.
       return new PlaySceneXFade(o, c.line, c.Slot(1), float(c.Integer(2)), float(c.Integer(3)),
                                 c.Empty(4) ? 1.0f : c.Number(4));
     }},
    {"stopscene", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new StopScene(o, c.line);
     }},
    {"setactivecamera", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetActiveCamera(o, c.line, c.Name(1));
     }},
    {"setfogcolor", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetFogColor(o, c.line, c.Name(1));
     }},
    {"setgamma", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // No default as for the speeds above: a missing gamma becomes 0.
       return new SetGamma(o, c.line, c.Number(1));
     }},
    {"setbluramount", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       return new SetGlowAmount(o, c.line, c.Number(1));
     }},
    {"shakecamera", [](Scripter* o, const ScriptCommand& c, float) -> ScriptItem* {
       // Uses all five arguments that SplitScriptLine keeps; a sixth would need a larger args
       // array and token limit there.
       return new ShakeCamera(o, c.line, c.Number(1), c.Number(2), c.Integer(3), c.Number(4),
                              c.Number(5));
     }},
};

// The array takes its size from kKeywords, so a new row needs no change here. Names must be
// unique: std::sort does not keep equal rows in order, so which duplicate is found would be
// unspecified.
struct SortedKeywords {
  std::array<Keyword, std::size(kKeywords)> rows;
  SortedKeywords() {
    std::copy(std::begin(kKeywords), std::end(kKeywords), rows.begin());
    std::sort(rows.begin(), rows.end(), [](const Keyword& a, const Keyword& b) { return a.name < b.name; });
  }
};

}  // namespace

ScriptItemMaker FindScriptKeyword(std::string_view command) {
  // Built on the first call and kept for the rest of the run.
  static const SortedKeywords sorted;
  auto it = std::lower_bound(sorted.rows.begin(), sorted.rows.end(), command,
                             [](const Keyword& k, std::string_view c) { return k.name < c; });
  // lower_bound gives the first name not less than command, which need not be a match: "wai" lands
  // on "wait", and a word after the last name lands on end.
  return (it != sorted.rows.end() && it->name == command) ? it->make : nullptr;
}
