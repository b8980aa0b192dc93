// The player's two kinds of fatal error and its exit codes, in one place. Each function shows
// the system's message box and ends the process at once (no static destructors run); none
// returns. Not here: the warnings that continue after their box (their callers show them).
#pragma once

// Process exit codes of the player.
enum ExitCode : int {
  kExitNormal = 0,         // the show ended (script finished, Escape, window closed)
  kExitContentError = 0,   // a fatal content error, after its box
  kExitStartupError = 5,   // a fatal start-up error, or Cancel at the fullscreen question
  kExitNoQuestionBox = 10, // the fullscreen question could not be shown
};

// Fatal content error (loaders, engine, script): a modal box with no owner window, the text,
// the caption (usually "Error") and an OK button; then exit code 0.
[[noreturn]] void FatalContentError(const char* text, const char* caption = "Error");

// The function that releases what start-up has made so far (the sequencer, the device, the
// window); FatalStartupError calls it first. The entry module installs it; null: none.
void SetStartupErrorRelease(void (*release)());

// Fatal start-up error: runs the release function, writes the text and a line feed to the
// debugger output, shows it in a box with no owner, caption "Demo" and OK, then exit code 5.
// The cursor is not shown again first.
[[noreturn]] void FatalStartupError(const char* text);
