// Mounting the show's archive at start-up: the one appended to the program's own file, else
// the file beside it. Used by WinMain; the archive shows no message when there is none.
#pragma once

class GRZArchive;

// Mounts, in this order until one mounts: programPath itself (an archive appended to the
// program); programPath with its last three characters replaced by "grz" (the sibling of a
// program named like "show.exe"); and, when the last path component does not end in "."
// and three characters (a Linux program usually has no extension), programPath + ".grz".
// Returns 1 when one of them mounted, else 0 with the archive unchanged.
int MountProgramArchive(GRZArchive* archive, const char* programPath);
