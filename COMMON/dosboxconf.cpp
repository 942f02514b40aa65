// DOSBox configurations: the files whose names end in ".conf" in the game
// directory, its parent and the parent's parent, each folder's in byte
// order of their names. Each file's drive commands are run as DOSBox would
// run them, from a fresh start: a mount of a letter that is mounted is
// refused, a mount of a folder or image that is not there fails, "-u"
// unmounts. The first file that leaves a letter mounted decides it.
//
// DOSBox takes a relative path against its working folder, which the
// configuration does not record; store launchers start it one level below
// the install folder (the configuration's own): in the game directory, or
// in a folder of their own beside it. So a relative path is taken against
// the game directory, then as from such a folder, then against the
// configuration's folder; it leads above the install folder only where it
// climbs there from the game directory below it.
#include "dosboxconf.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "confline.h"
#include "dospath.h"
#include "smallfile.h"

namespace {

// Larger files are no configuration of a game and are passed over whole.
const size_t CONF_LIMIT = 65536;
// The game directory, its parent, and the parent's parent.
const int CONF_FOLDERS = 3;
const int Z_DRIVE = 25;

using NAMES = std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>>;

size_t depth_of(const PLAT_STRING& rel) {
  return rel.empty() ? 0 : 1 + std::count(rel.begin(), rel.end(), OS_SEPARATOR);
}

// ---- Where a path leads ----------------------------------------------------

// How far a relative path climbs above where it starts, and whether it
// begins by climbing.
struct SHAPE {
  size_t climb = 0;
  bool up_first = false;
};

SHAPE shape_of(const PLAT_STRING& path) {
  SHAPE shape;
  long depth = 0;
  bool first = true;
  dos_each_component(path, [&](const PLAT_STRING& comp) {
    depth += comp == ".." ? -1 : 1;
    if (first) shape.up_first = comp == "..";
    first = false;
    if (-depth > static_cast<long>(shape.climb)) shape.climb = static_cast<size_t>(-depth);
    return true;
  });
  return shape;
}

enum class WANT { FOLDER, FILE, ANY };

// The entry of the kind wanted that a path leads to from place; a folder as
// a drive's root.
bool walk(OS_PLACE place, const PLAT_STRING& path, WANT want, PLAT_STRING& found) {
  if (!dos_walk(place, path)) return false;
  found = os_path_of(place);
  if (want == WANT::FOLDER) {
    PLAT_STRING root;
    if (!os_is_directory(found) || !os_folder_root(found, root)) return false;
    found.swap(root);
    return true;
  }
  if (want == WANT::FILE) return os_is_file(found);
  return os_is_file(found) || os_is_directory(found);
}

// The path after its first "..": as a path from a folder below place reads
// from place.
PLAT_STRING past_first_up(const PLAT_STRING& path) {
  const size_t at = path.find("..");
  return path.substr(at + 2);
}

// Where a configuration's paths start from.
struct SCENE {
  OS_PLACE conf_dir;
  OS_PLACE game;
  size_t game_depth;  // how far below conf_dir the game directory lies
};

// A path rooted on no drive ("\\Games\\DFCD" on Windows) lies on the current
// drive, as DOSBox for Windows takes it: the drive of its working folder,
// which is the game directory's.
bool walk_absolute(PLAT_STRING path, WANT want, const SCENE& s, PLAT_STRING& found) {
  std::replace_if(path.begin(), path.end(), dos_is_sep, OS_SEPARATOR);
  if (os_root_length(path) == 0) {
    return walk(OS_PLACE{s.game.root, PLAT_STRING(), s.game.closed}, path, want, found);
  }
  OS_PLACE place;
  return os_split_full(path, place) &&
         walk(OS_PLACE{place.root, PLAT_STRING(), place.closed}, place.rel, want, found);
}

// "~" alone or before a separator is the user's home, as DOSBox has it.
void expand_home(PLAT_STRING& path) {
  PLAT_STRING home;
  if (path[0] == '~' && (path.size() == 1 || dos_is_sep(path[1])) && os_getenv("HOME", home)) {
    path.replace(0, 1, home);
  }
}

bool find_target(PLAT_STRING path, WANT want, const SCENE& s, PLAT_STRING& found) {
  os_from_ansi(path);
  expand_home(path);
  if (dos_is_sep(path[0]) || dos_is_drive_prefix(path.c_str())) {
    return walk_absolute(path, want, s, found);
  }
  const SHAPE shape = shape_of(path);
  if ((s.game_depth > 0 || shape.climb == 0) && walk(s.game, path, want, found)) return true;
  if (shape.up_first && shape.climb <= 1 &&
      walk(s.conf_dir, past_first_up(path), want, found)) {
    return true;
  }
  // The configuration's own folder, unless it is the game directory, tried first.
  return s.game_depth > 0 && shape.climb == 0 && walk(s.conf_dir, path, want, found);
}

// ---- One configuration's run -----------------------------------------------

// The programs on DOSBox's own drive Z:, where its shell starts.
bool z_program(const PLAT_STRING& name) {
  static const char* const programs[] = {"AUTOEXEC.BAT", "COMMAND.COM", "MOUNT.COM",
                                         "IMGMOUNT.COM", "BOOT.COM",    "CONFIG.COM",
                                         "INTRO.COM",    "KEYB.COM",    "LOADFIX.COM",
                                         "MEM.COM",      "MIXER.COM",   "RESCAN.COM"};
  for (const char* p : programs) {
    if (dos_iequal(name, p)) return true;
  }
  return false;
}

using DRIVES = CONF_DRIVE[26];

// "if exist X": a file on a drive mounted so far ("X:\NUL" for the drive
// itself), or one of Z:'s programs; what an image holds is not known here.
bool guard_holds(const CONF_GUARD& guard, const DRIVES& drives) {
  PLAT_STRING name = guard.name;
  os_from_ansi(name);
  int letter = Z_DRIVE;
  if (dos_is_drive_prefix(name.c_str())) {
    letter = dos_drive_of(name[0]);
    name.erase(0, 2);
  }
  while (!name.empty() && dos_is_sep(name[0])) name.erase(0, 1);
  const CONF_DRIVE& drive = drives[letter];
  bool exists = false;
  OS_PLACE root;
  PLAT_STRING found;
  if (drive.mounted && dos_iequal(name, "nul")) {
    exists = true;
  } else if (letter == Z_DRIVE) {
    exists = z_program(name);
  } else if (drive.mounted && !drive.image && os_split_full(drive.path, root)) {
    exists = walk(root, name, WANT::ANY, found);
  }
  return exists != guard.negated;
}

void run_command(const CONF_COMMAND& command, const SCENE& s, DRIVES& drives) {
  for (const CONF_GUARD& guard : command.guards) {
    if (!guard_holds(guard, drives)) return;
  }
  const int letter = command.letter - 'A';
  if (letter == Z_DRIVE) return;  // DOSBox's own
  CONF_DRIVE& drive = drives[letter];
  if (command.verb == CONF_VERB::UNMOUNT) {
    drive = CONF_DRIVE();
    return;
  }
  const bool image = command.verb == CONF_VERB::IMGMOUNT;
  PLAT_STRING found;
  if (drive.mounted || !find_target(command.path, image ? WANT::FILE : WANT::FOLDER, s, found)) {
    return;
  }
  drive.mounted = true;
  drive.image = image;
  drive.line = command.line;
  if (image) {
    drive.path = command.path;
    os_from_ansi(drive.path);
    drive.image_file.swap(found);
  } else {
    drive.path.swap(found);
  }
}

// ---- The files -------------------------------------------------------------

// Looked at for every entry of a folder that may hold thousands (a home
// folder): no copy of the name.
bool is_conf_name(const char* name) {
  const size_t n = strlen(name);
  return n >= 5 && dos_lower(name[n - 1]) == 'f' && dos_iequal(name + n - 5, 5, ".conf");
}

struct CONF_NAMES {
  NAMES names;
  bool short_of_memory = false;
};

// The listing calls back through the system layer: nothing is thrown
// through it, so that it closes what it opened.
void take_conf_name(void* context, const char* name) {
  CONF_NAMES& c = *static_cast<CONF_NAMES*>(context);
  if (c.short_of_memory || !is_conf_name(name)) return;
  try {
    c.names.emplace_back(name);
  } catch (const std::bad_alloc&) {
    c.short_of_memory = true;
  }
}

NAMES conf_names(const PLAT_STRING& path) {
  CONF_NAMES c;
  OS_DIR dir;
  if (!os_open_dir(path, dir)) return c.names;
  os_each_name(dir, "", take_conf_name, &c);
  os_close_dir(dir);
  if (c.short_of_memory) throw std::bad_alloc();
  std::sort(c.names.begin(), c.names.end());
  return c.names;
}

const char* passed_why(SMALL_READ read) {
  switch (read) {
    case SMALL_READ::LINK:
      return "is a link";
    case SMALL_READ::NOT_PLAIN:
      return "is no plain file";
    case SMALL_READ::OTHERS:
      return "is another user's";
    case SMALL_READ::TOO_LARGE:
      return "is over 64 KiB";
    default:
      return "cannot be read";
  }
}

void read_conf(const PLAT_STRING& path, const SCENE& s, CONF_ANSWER& answer) {
  PLAT_STRING text;
  const SMALL_READ read = read_small_file(path, CONF_LIMIT, text);
  if (read != SMALL_READ::READ) {
    answer.passed.push_back(PLAT_CONF_PASSED{path, passed_why(read)});
    return;
  }
  DRIVES drives;
  drives[Z_DRIVE].mounted = true;
  for (const CONF_COMMAND& command : conf_commands(text.data(), text.size())) {
    run_command(command, s, drives);
  }
  for (int d = 0; d < Z_DRIVE; ++d) {
    if (drives[d].mounted && !answer.drives[d].mounted) {
      answer.drives[d] = drives[d];
      answer.drives[d].conf = path;
    }
  }
}

void find_answer(const PLAT_STRING& cwd, CONF_ANSWER& answer) {
  answer = CONF_ANSWER();
  answer.game = cwd;
  OS_PLACE game;
  if (!os_split_full(cwd, game)) return;
  SCENE s{game, game, 0};
  for (int up = 0; up < CONF_FOLDERS; ++up) {
    const PLAT_STRING dir = os_path_of(s.conf_dir);
    for (const PLAT_STRING& name : conf_names(dir)) {
      OS_PLACE file = s.conf_dir;
      if (!file.rel.empty()) file.rel += OS_SEPARATOR;
      file.rel += name;
      read_conf(os_path_of(file), s, answer);
    }
    if (s.conf_dir.rel.empty()) break;
    dos_take_parent(s.conf_dir.rel);
    s.game_depth = depth_of(game.rel) - depth_of(s.conf_dir.rel);
  }
}

}  // namespace

// Kept for the program's life: exit functions may still name a drive.
const CONF_ANSWER* conf_answer() {
  static CONF_ANSWER* const answer = new CONF_ANSWER;
  static bool known = false;
  PLAT_STRING cwd;
  if (!os_cwd(cwd)) return nullptr;
  if (!known || answer->game != cwd) {
    known = false;
    find_answer(cwd, *answer);
    known = true;
  }
  return answer;
}
