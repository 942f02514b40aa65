// The run of a player who started Lumentor in a window of its own (a
// double-click on Windows): it finds the game folder or asks for it, asks
// for a factor, shows its preview and applies it when the player says so.
#ifndef ASKING_H
#define ASKING_H

// The program's run over words as a command line gives them (the first the
// program's name), the exit status its result.
using RUN_WORDS = int (*)(int argc, char* argv[]);

// The dialogue, each step the run of its command line (the preview, the
// adjust mode, --undo), so that each says and does exactly what that
// command line would. The exit status of the run that ended it, or 0 for
// a dialogue the player ended before anything changed.
int ask_player(RUN_WORDS run);

#endif
