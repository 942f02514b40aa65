// Lumentor: brightens or darkens the palettes of TES:Daggerfall along a gamma
// curve, or puts the originals back from the game's CD-ROM.
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asking.h"
#include "cddrive.h"
#include "dagpal.h"
#include "factor.h"
#include "fileutil.h"
#include "gamefolder.h"
#include "generr.h"
#include "genstrin.h"
#include "keep.h"
#include "platform.h"
#include "preview.h"
#include "toolfiles.h"
#include "version.h"

void display_help() {
  static const char* const lines[] = {
      // The one line of the help text in this tool's own words: what it is,
      // who made it, where problems go.
      "Lumentor " LUMENTOR_VERSION
      " by the Lumentor authors; problems go to its issue tracker",
      "     Brightens or darkens TES:Daggerfall's palettes to increase the games",
      "playability on dark monitors.  Merely copy this file into your Daggerfall",
      "directory.  This is a totally unofficial product and I am in no way",
      "connected or related to Bethesda.\n",
      "   Format:  Lumentor [gamma] [/u<drive>] [/p]",
      "           Gamma .... The factor by which you wish to modify the palettes.",
      "                      A value of 1.5 is reasonable to increase brightness.",
      "       /u<drive> .... Replaces all the palettes with the originals from the",
      "                      cdrom. Drive is your cd-rom drive with the Daggerfall",
      "                      disk in it.  ex: /ud or /uF",
      "              /p .... Prompts you before modifying each palette. Useful if",
      "                      you want to change some but not others.\n",
      "It is entirely possible to mess up the palettes by specifying a too low or",
      "too high modification factor (0 would make everything black and 10000 would",
      "make everything white).  Try using a factor of 1.2 to 2 until the brightness",
      "is satisfactory.  You may need to copy some palette files from the CD-ROM if",
      "you are using the Small or Medium install size.  Any problems, comments,",
      "etc...just e-mail me.\n"};
  for (const char* line : lines) puts(line);
}

namespace {

// The options beyond those of the help text, after it when it is asked for
// by --help or -h.
void display_additions() {
  static const char* const lines[] = {
      "   More options:",
      "       --preview .... Shows each palette as it is and as the factor would make",
      "                      it (with /u: beside the CD's original); changes nothing.",
      "                      With --undo or /o: what that run would write.",
      "  --preview=FILE .... The same, and a PNG picture of it written to FILE.",
      "              /c .... Lays every palette on the curve of 64 levels.",
      "              /f .... Each palette on its own range (the default): a factor",
      "                      above 1 now brightens every palette.",
      "          --undo .... Writes back the originals kept in LUMENTOR.ORG; no CD",
      "                      needed. A palette's bytes are kept there before a factor",
      "                      first changes it, and a restore with /u keeps the CD's.",
      "              /o .... Lays the factor on the kept originals, not on the files",
      "                      as they are now: runs do not pile up, 1.5 /o twice is",
      "                      1.5 once.",
      "          -C DIR .... Runs in the folder DIR, as if started there.",
      "       --version .... Shows the name and version of Lumentor.\n"};
  for (const char* line : lines) puts(line);
}

enum ANSWER { ANSWER_YES, ANSWER_NO, ANSWER_ALL, ANSWER_QUIT };

const int KEY_ESC = 27;

// Reads keys until one of Y, N, A, Q or Esc; every other key passes unseen.
ANSWER get_answer() {
  for (;;) {
    switch (toupper(plat_getch())) {
      case 'Y': return ANSWER_YES;
      case 'N': return ANSWER_NO;
      case 'A': return ANSWER_ALL;
      case 'Q':
      case KEY_ESC: return ANSWER_QUIT;
      default: break;
    }
  }
}

// Asks with the prompt already written. False when the run is to stop;
// otherwise process tells whether this file is to be worked on.
bool take_answer(bool& prompting, bool& process) {
  switch (get_answer()) {
    case ANSWER_YES: process = true; return true;
    case ANSWER_NO: process = false; return true;
    case ANSWER_ALL: process = true; prompting = false; return true;
    case ANSWER_QUIT: break;
  }
  puts("      Aborting...\n");
  return false;
}

void write_failure(const char* what, const char* path) {
  const char* text = error_handler.get_error(err_code);
  printf("   Error %s palette '%s'", what, path);
  printf("       %s\n", text ? text : "");
}

// The ways of asking for the help text with the options beyond it.
bool asks_help(const char* arg) { return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0; }

// A switch of two characters, in either case: "/p", "/c".
bool is_switch(const char* arg, const char* name) {
  return strlen(arg) == 2 && strnicmp(arg, name, 2) == 0;
}

const char PREVIEW_OPTION[] = "--preview";

// Written so that a factor that is not a number is refused too.
bool factor_accepted(float factor) {
  if (factor > 0) return true;
  printf("   The factor of %f is not valid, aborting!\n", static_cast<double>(factor));
  return false;
}

// How long a run waits for another to finish: LUMENTOR_LOCK_WAIT seconds
// when set to a number from 0 to an hour, read as a factor is (a decimal,
// blanks around it allowed), else half a minute.
const double LOCK_WAIT_SECONDS = 30;

uint32_t lock_wait_ms() {
  const char* text = getenv("LUMENTOR_LOCK_WAIT");
  double seconds = LOCK_WAIT_SECONDS;
  if (text && !(parse_decimal(text, seconds) && seconds >= 0 && seconds <= 3600)) {
    seconds = LOCK_WAIT_SECONDS;
  }
  return static_cast<uint32_t>(seconds * 1000);
}

void say_waiting() {
  printf("   Waiting for another run of Lumentor in this directory...\n");
  fflush(stdout);
}

// Takes the run lock before a run that writes looks at anything: a second
// run on this directory waits, so each brightens the files once and none
// sees a file half done or decides on what another is changing. False,
// said, when the run is to change nothing: another run kept the lock, or
// none can be had here. A preview takes none: it only reads, and saves
// replace whole files.
bool take_turn() {
  switch (plat_lock_run(LOCK_NAME, lock_wait_ms(), say_waiting)) {
    case PLAT_LOCK_RESULT::LOCKED:
      return true;
    case PLAT_LOCK_RESULT::BUSY:
      printf("   Error: Another run of Lumentor is still working here; nothing was changed.\n");
      return false;
    case PLAT_LOCK_RESULT::UNAVAILABLE:
      break;
  }
  printf("   Error: Lumentor cannot take its lock '%s' here; nothing was changed.\n", LOCK_NAME);
  return false;
}

// Loads pal from path, changes it and saves it, its original kept as the
// save goes ahead; with /o the kept original is what the factor is laid on.
// Writes the file's line.
void change_palette(PLAT_PLACE& place, const char* path, float factor, CURVE_RANGE range,
                    bool from_originals) {
  KEEPING keeping;
  if (!pal.load_at(place, path, &keeping.original)) {
    write_failure("loading", path);
    return;
  }
  const SAVE_STEP step = keeping_step(keeping, place);
  if (from_originals) {
    DAGPAL_TYPE original;
    PLAT_KEPT_INFO info;
    const PLAT_KEPT state = load_kept(place, original, info);
    if (state == PLAT_KEPT::FOUND) {
      take_original(pal, original);
    } else if (state != PLAT_KEPT::MISSING) {
      say_kept_failure(info, path, LEFT_AS_IT_IS);
      return;
    }
  }
  pal.modify(factor, range);
  if (pal.save_at(place, path, &step)) {
    printf("     Palette '%s' modified and saved.\n", path);
  } else if (keep_failed(keeping)) {
    // Not saved, so a failed save, with the step that failed; then why.
    err_code = not_kept_code(keeping);
    write_failure("saving", path);
    say_not_kept(keeping);
  } else {
    write_failure("saving", path);
  }
}

// lost: the current folder holds no folder of the palettes, so nothing can
// be written and no lock is taken (none is made there).
int adjust_mode(float factor, bool prompting, CURVE_RANGE range, bool from_originals, bool lost) {
  if (!lost && !take_turn()) return 0;
  PALETTE_PLACES places;
  for (int16_t i = 0; i < num_pals; ++i) {
    const char* path = pal_list[i];
    bool process = true;
    if (prompting) {
      printf("  Modify palette file '%s' by %fx (Y/N/A/Q)?\n", path, static_cast<double>(factor));
      if (!take_answer(prompting, process)) return 0;
    }
    if (!process) continue;
    change_palette(places.open(path), path, factor, range, from_originals);
  }
  printf("\n");
  return 1;
}

// The CD's test file is there and so is the game's ARENA2, and a CD that is
// a disc image is sound; otherwise says which is not. The test file is read as the copy will read it, and only
// where that fails is it asked whether it opens at all; ARENA2 is found by
// opening the first palette's place in it, ahead of its turn.
bool cd_ready(char drive, PLAT_CD& cd, PALETTE_PLACES& places) {
  char text[128];
  cd_palette_path(drive, pal_list[0], text, sizeof text);
  PALETTE_BYTES probe;
  plat_cd_open(drive, cd);
  if (!image_readable(drive, cd)) return false;
  if (!plat_cd_read(cd, text, probe.bytes, sizeof probe.bytes, probe.size) && !fileexists(text)) {
    printf("  Error: File '%s' not found!\n", text);
    printf("     Make sure you specify the correct CD-ROM path and that the Daggerfall\n");
    printf("     CD is in the drive.\n\n");
    say_drive_missed(drive);
    return false;
  }
  if (places.open_ahead(pal_list[0]).dir == -1 && !isdir("arena2")) {
    printf("  Error: Path 'ARENA2' not found!\n");
    printf("     Make sure you are in the Daggerfall directory when running Lumentor.\n\n");
    return false;
  }
  return true;
}

// The CD's bytes, just copied to the palette at place, become its kept
// original: the CD is the original. Said when they cannot be.
void keep_copied(PLAT_PLACE& place, const char* path, const PALETTE_BYTES& copied) {
  PLAT_KEPT_INFO info;
  if (keep_from_cd(place, copied.bytes, copied.size, info) == PLAT_KEPT::FOUND) return;
  say_kept_failure(info, path, "copied from the CD, but not kept");
}

int restore_mode(char drive, bool prompting, bool lost) {
  mark_cd_drive(drive);
  if (!lost && !take_turn()) return 0;
  HELD_CD cd;
  PALETTE_PLACES places;
  if (!cd_ready(drive, cd.get(), places)) return 0;
  char source[128];
  for (int16_t i = 0; i < num_pals; ++i) {
    const char* path = pal_list[i];
    bool process = true;
    if (prompting) {
      printf("  Replace palette file '%s' (Y/N/A/Q)?\n", path);
      if (!take_answer(prompting, process)) return 0;
    }
    if (!process) continue;
    PLAT_PLACE& place = places.open(path);
    cd_palette_path(drive, path, source, sizeof source);
    printf("     Copying file %s\n", path);
    PALETTE_BYTES copied;
    if (!plat_cd_copy(cd.get(), source, place, copied.bytes, sizeof copied.bytes, copied.size)) {
      printf("   Error: Could not copy files!\n\n");
      return 0;
    }
    keep_copied(place, path, copied);
  }
  return 1;
}

// Writes each kept original back over its palette, through the same save
// as any change; what is kept is looked at once, before anything is asked.
int undo_mode(bool prompting, bool lost) {
  if (!lost && !take_turn()) return 0;
  KEPT_PLACES kept;
  if (!kept.any()) {
    say_nothing_kept();
    return 0;
  }
  for (int16_t i = 0; i < num_pals; ++i) {
    const char* path = pal_list[i];
    PLAT_PLACE& place = kept.place(i);
    const KEPT_LOOK& look = kept.look(i);
    if (look.state == PLAT_KEPT::MISSING || look.state == PLAT_KEPT::UNNAMED) {
      printf("     Palette '%s' has no kept original; left as it is.\n", path);
      continue;
    }
    if (look.state != PLAT_KEPT::FOUND) {
      say_kept_failure(look.info, path, LEFT_AS_IT_IS);
      continue;
    }
    bool process = true;
    if (prompting) {
      printf("  Restore palette file '%s' from the kept original (Y/N/A/Q)?\n", path);
      if (!take_answer(prompting, process)) return 0;
    }
    if (!process) continue;
    take_original(pal, look.original);
    if (!pal.save_at(place, path)) {
      write_failure("saving", path);
    } else {
      printf("     Palette '%s' restored from the kept original.\n", path);
    }
  }
  printf("\n");
  return 1;
}

// A preview asks nothing and changes no palette; it is refused as the run
// it previews would be, before anything is shown (a factor before this).
int run_preview(const PREVIEW_REQUEST& request) {
  HELD_CD cd;
  if (request.restore) {
    mark_cd_drive(request.drive);
    PALETTE_PLACES places;
    if (!cd_ready(request.drive, cd.get(), places)) return 0;
  }
  return show_preview(request, cd.get());
}

// The run's modes, once its arguments are read.
int run_mode(const PREVIEW_REQUEST& request, bool preview, bool prompting) {
  if (!request.undo && !request.restore && !factor_accepted(request.factor)) return 0;
  const bool lost = !holds_game_folders();
  int status;
  if (preview) {
    status = run_preview(request);
  } else if (request.undo) {
    status = undo_mode(prompting, lost);
  } else if (request.restore) {
    status = restore_mode(request.drive, prompting, lost);
  } else {
    status = adjust_mode(request.factor, prompting, request.range, request.originals, lost);
  }
  if (lost) say_where_palettes_are();
  return status;
}

// Takes every "-C DIR" first, in turn, as if the run had started in the
// last DIR (each relative to the one before), and drops them from argv, the
// other arguments kept in order and argc their number. False, said, when a
// DIR is missing or no folder to go to.
bool take_start_folders(int& argc, char* argv[]) {
  int count = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-C") != 0) {
      argv[count++] = argv[i];
    } else if (i + 1 == argc) {
      printf("   Error: Option '-C' needs a folder; nothing was changed.\n");
      return false;
    } else if (!plat_start_in(argv[++i])) {
      printf("   Error: Cannot change to folder '%s'; nothing was changed.\n", argv[i]);
      return false;
    }
  }
  argv[count] = nullptr;
  argc = count;
  return true;
}

// An option of one dash and a letter ("-p", "-undo"); a dash before a
// digit or a point begins a negative factor.
bool is_dash_option(const char* arg) {
  return arg[0] == '-' && ((arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
}

// The run itself, from the arguments to the exit status.
int run(int argc, char* argv[]) {
  if (!take_start_folders(argc, argv)) return 0;
  if (argc < 2) {
    if (plat_console_of_its_own()) return ask_player(run);  // a double-click
    display_help();
    return 1;
  }
  float factor = 1.0f;
  bool prompting = false;
  bool restore = false;
  char drive = '\0';
  CURVE_RANGE range = CURVE_FULL_RANGE;  // /c and /f: the last one given counts
  bool preview = false;
  bool undo = false;
  bool from_originals = false;
  const char* picture = nullptr;
  const size_t preview_length = sizeof PREVIEW_OPTION - 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is_switch(arg, "/p")) {
      prompting = true;
    } else if (is_switch(arg, "/f")) {
      range = CURVE_FULL_RANGE;
    } else if (is_switch(arg, "/c")) {
      range = CURVE_64_LEVELS;
    } else if (is_switch(arg, "/o")) {
      from_originals = true;
    } else if (strcmp(arg, "--undo") == 0) {
      undo = true;
    } else if (strnicmp(arg, "/u", 2) == 0) {
      if (strlen(arg) < 3) {
        printf("   Error: You must specify the CD-ROM path (ex: /ud)\n");
        return 0;
      }
      drive = arg[2];
      restore = true;
    } else if (strchr(arg, '?') || asks_help(arg)) {
      display_help();
      if (asks_help(arg)) display_additions();
      return 1;
    } else if (strcmp(arg, "--version") == 0) {
      printf("Lumentor %s\n", LUMENTOR_VERSION);
      return 1;
    } else if (strncmp(arg, PREVIEW_OPTION, preview_length) == 0 &&
               (arg[preview_length] == '\0' || arg[preview_length] == '=')) {
      preview = true;  // the last one given counts, with its file or without
      picture = arg[preview_length] ? arg + preview_length + 1 : nullptr;
    } else if (strncmp(arg, "--", 2) == 0 || is_dash_option(arg)) {
      // None of ours: a mistyped option is no factor of 0 for a later one to replace.
      printf("   Error: Unknown option '%s'; nothing was changed.\n", arg);
      return 0;
    } else {
      factor = parse_factor(arg);
    }
  }
  if (plat_cwd_in_keep_folder()) {
    printf("   Error: This directory lies within %s, where Lumentor keeps the originals;\n"
           "     run it in the game's directory. Nothing was changed.\n",
           KEEP_FOLDER);
    return 0;
  }
  return run_mode({restore, factor, range, drive, picture, from_originals, undo}, preview,
                  prompting);
}

// Whether everything written to standard output got there; a run whose
// report was lost is not one that went through.
bool output_delivered(bool was_open) {
  int error = was_open ? 0 : EBADF;
  if (!error && (fflush(stdout) != 0 || ferror(stdout))) {
    error = errno ? plat_stream_error(errno) : EIO;
  }
  if (!error) return true;
  fprintf(stderr, "lumentor: could not write to standard output: %s\n", strerror(error));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  plat_set_tool_files(TOOL_FILES);
  plat_utf8_args(argc, argv);  // without them, the arguments as the run-time gave them
  const bool out_open = plat_guard_std_streams();
  error_handler.add_error(ERR_NOT_PALETTE, "File is not a known COL or PAL format!");
  const int status = run(argc, argv);
  return output_delivered(out_open) ? status : 0;
}
