// Whether Lumentor runs where the game's palettes are, and where a game
// folder lies when it does not: a store installs the game one level down,
// in DAGGER beside its DOSBox.
#ifndef GAMEFOLDER_H
#define GAMEFOLDER_H

#include <cstddef>

// Whether the current folder holds ARENA2 or DATA, in any case (the
// folders the ten palettes lie in), or may: true when it cannot be listed.
bool holds_game_folders();

// The name of a folder in the current folder that holds ARENA2 (in any
// case), the first in byte order when several do; false when none does or
// its name does not fit in size bytes.
bool find_game_below(char* name, size_t size);

// The game folder made current: this folder when it holds ARENA2, else the
// folder in it that find_game_below names (a store's DAGGER). False, the
// current folder as it was, for neither.
bool enter_game_folder();

// Where a run looks for the palettes, said on one line for a current folder
// that holds none of their folders, with the folder below to go to when one
// holds them.
void say_where_palettes_are();

#endif
