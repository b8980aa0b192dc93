// Test hooks of the message boxes beyond MessageBoxTestMode (declared in <windows.h>): only
// test binaries call these; nothing in the shipped program does.
#pragma once

#include <initializer_list>

// While MessageBoxTestMode is on, the next boxes answer these button IDs in order, one box
// each, instead of their default button; after the list is used up, boxes answer their
// default button again. A new call replaces what is left of the list.
void MessageBoxTestReplies(std::initializer_list<int> ids);
