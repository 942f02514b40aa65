// DOSBox configurations: the files whose names end in ".conf" in the game
// directory, its parent, the parent's parent, and a DOSBOX folder beside
// the game and beside its parent. A folder's files, in byte order of their
// names, are one batch, as DOSBox runs the [autoexec] of every file it is
// given: a mount of a letter that is mounted is refused, a mount of a
// folder or image that is not there fails, "-u" unmounts. The first folder
// whose batch leaves a letter mounted decides it.
//
// DOSBox takes a relative path against its working folder, which the
// configuration does not record; store launchers start it in the game
// directory, or in a folder of their own one level below the install
// folder (the configuration's own). So a relative path is taken against the
// game directory, then as from such a folder, then against the
// configuration's folder.
#include "dosboxconf.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "confline.h"
#include "dospath.h"
#include "smallfile.h"
#include "sysname.h"
#include "walk.h"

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
  found = sys_path_of(place);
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
  bool launcher = false;  // DOSBox starts in a launcher's DOSBOX folder:
  OS_PLACE launcher_dir;  // beside the game, or in the game directory itself
};

// A path rooted on no drive ("\\Games\\DFCD" on Windows) lies on the current
// drive, as DOSBox for Windows takes it: the drive of its working folder,
// which is the game directory's.
bool walk_absolute(PLAT_STRING path, WANT want, const SCENE& s, PLAT_STRING& found) {
  std::replace_if(path.begin(), path.end(), dos_is_sep, OS_SEPARATOR);
  if (sys_root_length(path) == 0) {
    return walk(OS_PLACE{s.game.root, PLAT_STRING(), s.game.closed}, path, want, found);
  }
  OS_PLACE place;
  return sys_split_full(path, place) &&
         walk(OS_PLACE{place.root, PLAT_STRING(), place.closed}, place.rel, want, found);
}

// "~" alone or before a separator is the user's home, as DOSBox has it.
void expand_home(PLAT_STRING& path) {
  PLAT_STRING home;
  if (path[0] == '~' && (path.size() == 1 || dos_is_sep(path[1])) && os_getenv("HOME", home)) {
    path.replace(0, 1, home);
  }
}

// DOSBox started in the game directory climbs from there as far as the path
// says; a launcher's DOSBOX folder is where its DOSBox starts. For a
// configuration above the game, a path that begins by climbing one level is
// then tried as from a launcher's folder below the configuration's, and one
// that does not climb against the configuration's folder itself.
bool find_target(PLAT_STRING path, WANT want, const SCENE& s, PLAT_STRING& found) {
  os_from_ansi(path);
  if (path.empty()) return false;
  expand_home(path);
  if (dos_is_sep(path[0]) || dos_is_drive_prefix(path.c_str())) {
    return walk_absolute(path, want, s, found);
  }
  if (s.launcher) return walk(s.launcher_dir, path, want, found) || walk(s.game, path, want, found);
  if (walk(s.game, path, want, found)) return true;
  if (s.game_depth == 0) return false;
  const SHAPE shape = shape_of(path);
  if (shape.up_first && shape.climb <= 1 &&
      walk(s.conf_dir, past_first_up(path), want, found)) {
    return true;
  }
  return shape.climb == 0 && walk(s.conf_dir, path, want, found);
}

// ---- Trust ---------------------------------------------------------------

using IDS = std::vector<PLAT_FILE_ID, PLAT_ALLOCATOR<PLAT_FILE_ID>>;
using PASSED = std::vector<PLAT_CONF_PASSED, PLAT_ALLOCATOR<PLAT_CONF_PASSED>>;

// A held folder of root's or the user's (POSIX; Windows counts no owner,
// as with the configurations themselves).
bool owned_well(const OS_DIR& dir) {
  OS_ENTRY entry;
  bool foreign = true;
  return os_small_describe(dir.handle, entry, foreign) && !foreign;
}

bool others_may_write(const OS_DIR& dir) {
  OS_OWNER owner;
  bool shared = true;
  return !owned_well(dir) || !os_guard(dir.handle, owner, shared) || shared;
}

bool is_in(const IDS& ids, const PLAT_FILE_ID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Why a folder a line mounts is passed over, or null: a link on its way
// that is neither the user's nor root's, or a folder on it that another
// user may write, from the folder up to where it meets the folders above
// the game directory (which DOSBox climbs through, and which a shared
// folder such as /tmp may be).
const char* mount_refused(const PLAT_STRING& folder, const IDS& above) {
  PLAT_STRING path = folder;
  if (!path.empty() && !os_is_separator(path.back())) path += OS_SEPARATOR;
  path += '.';
  OS_DIR dir;
  PLAT_STRING base;
  if (!walk_path(path, dir, base)) return "is reached through a link of another user's";
  HELD_DIR held;
  held.take(dir);
  for (;;) {
    PLAT_FILE_ID id;
    if (!os_file_id(held.get().handle, id)) return "cannot be told safe";
    if (is_in(above, id)) return nullptr;
    if (others_may_write(held.get())) return "may be written by other users";
    OS_DIR up;
    if (!os_open_dir_at(held.get(), "..", up)) return "cannot be told safe";
    HELD_DIR parent;
    parent.take(up);
    PLAT_FILE_ID up_id;
    if (!os_file_id(parent.get().handle, up_id)) return "cannot be told safe";
    if (up_id == id) return nullptr;  // the root
    held.take(parent.get());
  }
}

// ---- One folder's batch ---------------------------------------------------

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

// Each name a cue sheet's FILE lines give, quoted or up to a blank.
NAMES cue_files(const PLAT_STRING& text) {
  NAMES names;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == PLAT_STRING::npos) end = text.size();
    size_t p = at;
    at = end + 1;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (end - p < 5 || text.compare(p, 4, "FILE") != 0 ||
        (text[p + 4] != ' ' && text[p + 4] != '\t')) {
      continue;
    }
    p += 5;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    size_t stop;
    if (p < end && text[p] == '"') {
      stop = text.find('"', ++p);
      if (stop == PLAT_STRING::npos || stop > end) stop = end;
    } else {
      stop = p;
      while (stop < end && text[stop] != ' ' && text[stop] != '\t' && text[stop] != '\r') ++stop;
    }
    names.push_back(text.substr(p, stop - p));
  }
  return names;
}

// The drives of one folder's batch, as DOSBox would leave them.
class FOLDER_RUN final : public CONF_DRIVES {
 public:
  FOLDER_RUN(const SCENE& scene, const IDS& above, PASSED& passed)
      : s_(scene), above_(above), passed_(passed) {
    drives_[Z_DRIVE].mounted = true;
  }
  const DRIVES& drives() const { return drives_; }

  bool mounted(int drive) const override {
    return drive >= 0 && drive < 26 && drives_[drive].mounted;
  }

  bool exists(const CONF_DOS_NAME& name) override {
    if (name.drive == Z_DRIVE) return name.below.empty() || z_program(name.below);
    PLAT_STRING found;
    OS_PLACE root;
    return folder_root(name.drive, root) && walk(root, name.below, WANT::ANY, found);
  }

  bool is_folder(const CONF_DOS_NAME& name) override {
    if (name.drive == Z_DRIVE) return name.below.empty();
    PLAT_STRING found;
    OS_PLACE root;
    return folder_root(name.drive, root) &&
           (name.below.empty() ||
            (walk(root, name.below, WANT::ANY, found) && os_is_directory(found)));
  }

  void run(const CONF_COMMAND& command) override {
    const int letter = command.letter - 'A';
    if (letter < 0 || letter >= Z_DRIVE) return;  // Z: is DOSBox's own
    CONF_DRIVE& drive = drives_[letter];
    if (command.verb == CONF_VERB::UNMOUNT) {
      drive = CONF_DRIVE();
      return;
    }
    const bool image = command.verb == CONF_VERB::IMGMOUNT;
    PLAT_STRING found;
    if (image ? !find_image(command, found) : !find_target(command.path, WANT::FOLDER, s_, found)) {
      return;
    }
    if (drive.mounted || (command.cd && !cd_letter_free(letter))) return;
    drive.mounted = true;
    drive.cd = command.cd;
    // Mounted as DOSBox mounts it, so that later lines find the letter
    // taken, but no answer where its folder is not safe to read.
    if (!image) {
      if (const char* why = mount_refused(found, above_)) {
        drive.refused = true;
        passed_.push_back(PLAT_CONF_PASSED{found, why});
        return;
      }
    }
    drive.image = image;
    drive.line = command.line;
    drive.file = command.file;
    if (image) {
      drive.path = command.path;
      os_from_ansi(drive.path);
      drive.image_file.swap(found);
    } else {
      drive.path.swap(found);
    }
  }

 private:
  // DOSBox's CD driver takes at most seven drives, on letters next to each
  // other: a new one only just before the first or just after the last.
  bool cd_letter_free(int letter) const {
    int first = -1, last = -1, count = 0;
    for (int d = 0; d < Z_DRIVE; ++d) {
      if (!drives_[d].mounted || !drives_[d].cd) continue;
      if (first < 0) first = d;
      last = d;
      ++count;
    }
    return count == 0 || (count < 7 && (letter == first - 1 || letter == last + 1));
  }

  bool folder_root(int drive, OS_PLACE& root) const {
    return mounted(drive) && !drives_[drive].image && !drives_[drive].refused && drive != Z_DRIVE &&
           sys_split_full(drives_[drive].path, root);
  }

  // An image the host does not have is looked for on the drives mounted
  // so far, by its DOS name.
  bool find_file(const PLAT_STRING& path, const CONF_COMMAND& command, PLAT_STRING& found) {
    if (find_target(path, WANT::FILE, s_, found)) return true;
    CONF_DOS_NAME name;
    OS_PLACE root;
    return conf_dos_name(path, command.current, *this, name, command.dirs) &&
           folder_root(name.drive, root) && walk(root, name.below, WANT::FILE, found);
  }

  // Every image there, and every file a cue sheet names beside it.
  bool find_image(const CONF_COMMAND& command, PLAT_STRING& found) {
    PLAT_STRING first;
    if (!find_file(command.path, command, first) || !cue_complete(first)) return false;
    for (const PLAT_STRING& more : command.more) {
      if (!find_file(more, command, found) || !cue_complete(found)) return false;
    }
    found.swap(first);
    return true;
  }

  static bool cue_complete(const PLAT_STRING& image) {
    if (image.size() < 4 || !dos_iequal(image.substr(image.size() - 4), ".cue")) return true;
    PLAT_STRING text;
    if (read_small_file(image, CONF_LIMIT, text) != SMALL_READ::READ) return false;
    OS_PLACE folder;
    if (!sys_split_full(image, folder)) return false;
    dos_take_parent(folder.rel);
    for (PLAT_STRING name : cue_files(text)) {
      PLAT_STRING found;
      os_from_ansi(name);
      if (name.empty()) return false;
      const bool absolute = dos_is_sep(name[0]) || dos_is_drive_prefix(name.c_str());
      const bool there =
          absolute
              ? walk_absolute(name, WANT::FILE, SCENE{folder, folder, 0, false, OS_PLACE()}, found)
              : walk(folder, name, WANT::FILE, found);
      if (!there) return false;
    }
    return true;
  }

  const SCENE& s_;
  const IDS& above_;
  PASSED& passed_;
  DRIVES drives_;
};

// ---- The files -------------------------------------------------------------

// Looked at for every entry of a folder that may hold thousands (a home
// folder): no copy of the name.
bool is_conf_name(const char* name) {
  const size_t n = strlen(name);
  return n >= 5 && dos_lower(name[n - 1]) == 'f' && dos_iequal(name + n - 5, 5, ".conf");
}

struct CONF_NAMES {
  NAMES names;
  NAMES launchers;  // the names "DOSBOX" in any case
  bool short_of_memory = false;
};

// The listing calls back through the system layer: nothing is thrown
// through it, so that it closes what it opened.
void take_conf_name(void* context, const char* name) {
  CONF_NAMES& c = *static_cast<CONF_NAMES*>(context);
  if (c.short_of_memory) return;
  const bool conf = is_conf_name(name);
  if (!conf && !(dos_iequal(name, 6, "dosbox") && name[6] == '\0')) return;
  try {
    (conf ? c.names : c.launchers).emplace_back(name);
  } catch (const std::bad_alloc&) {
    c.short_of_memory = true;
  }
}

// One listing of a folder for both: a home folder may hold thousands of
// names.
CONF_NAMES conf_names(const OS_DIR& dir) {
  CONF_NAMES c;
  os_each_name(dir, "", take_conf_name, &c);
  if (c.short_of_memory) throw std::bad_alloc();
  std::sort(c.names.begin(), c.names.end());
  std::sort(c.launchers.begin(), c.launchers.end());
  return c;
}

const char* passed_why(SMALL_READ read) {
  switch (read) {
    case SMALL_READ::LINK:
      return "is a link";
    case SMALL_READ::NOT_PLAIN:
      return "is no plain file";
    case SMALL_READ::OTHERS:
      return "is another user's";
    case SMALL_READ::SHARED:
      return "may be written by other users";
    case SMALL_READ::TOO_LARGE:
      return "is over 64 KiB";
    default:
      return "cannot be read";
  }
}

// A folder holding configurations, held open: found and read through it,
// however deep it lies.
struct FOLDER {
  HELD_DIR dir;
  bool trusted = false;  // it and every folder above it root's or the user's
  CONF_NAMES names;
};

// The configurations of one folder, read and joined into one batch in
// the order of their names; the first folder whose batch leaves a letter
// mounted decides it.
void read_folder(const SCENE& s, const FOLDER& folder, const IDS& above, CONF_ANSWER& answer) {
  NAMES paths;
  CONF_LINES batch;
  for (const PLAT_STRING& name : folder.names.names) {
    OS_PLACE file = s.conf_dir;
    if (!file.rel.empty()) file.rel += OS_SEPARATOR;
    file.rel += name;
    const PLAT_STRING path = sys_path_of(file);
    if (!folder.trusted) {
      answer.passed.push_back(PLAT_CONF_PASSED{path, "lies in a folder of another user's"});
      continue;
    }
    PLAT_STRING text;
    const SMALL_READ read = read_small_at(folder.dir.get(), name, CONF_LIMIT, text);
    if (read != SMALL_READ::READ) {
      answer.passed.push_back(PLAT_CONF_PASSED{path, passed_why(read)});
      continue;
    }
    conf_autoexec(text.data(), text.size(), paths.size(), batch);
    paths.push_back(path);
  }
  if (batch.empty()) return;
  FOLDER_RUN run(s, above, answer.passed);
  conf_run(batch, run);
  for (int d = 0; d < Z_DRIVE; ++d) {
    const CONF_DRIVE& drive = run.drives()[d];
    if (drive.mounted && !drive.refused && !answer.drives[d].mounted) {
      answer.drives[d] = drive;
      answer.drives[d].conf = paths[drive.file];
    }
  }
}

// The game directory and every folder above it, held from the current
// directory up to the root: the first ones kept open, each told trusted
// where it and all above it are root's or the user's, and the identity of
// every one of them.
bool hold_chain(FOLDER (&folders)[CONF_FOLDERS], int& held, IDS& above) {
  HELD_DIR dir;
  OS_DIR start;
  if (!os_open_start("x", start)) return false;
  dir.take(start);
  std::vector<bool, PLAT_ALLOCATOR<bool>> owned;
  held = 0;
  for (;;) {
    PLAT_FILE_ID id;
    if (!os_file_id(dir.get().handle, id) || is_in(above, id)) break;
    above.push_back(id);
    owned.push_back(owned_well(dir.get()));
    OS_DIR up;
    const bool climbed = os_open_dir_at(dir.get(), "..", up);
    if (held < CONF_FOLDERS) {
      folders[held++].dir.take(dir.get());
    }
    if (!climbed) break;
    dir.take(up);
  }
  bool all_above = true;
  for (size_t i = owned.size(); i-- > 0;) {
    all_above = all_above && owned[i];
    if (i < static_cast<size_t>(held)) folders[i].trusted = all_above;
  }
  return held > 0;
}

// The launcher's DOSBOX folder in a held folder, in any case (as spelt so
// first, else the first other spelling in byte order), never through a
// link.
bool launcher_folder(const FOLDER& in, const OS_PLACE& place, FOLDER& folder, OS_PLACE& at) {
  const NAMES& names = in.names.launchers;
  if (names.empty()) return false;
  const auto exact = std::find(names.begin(), names.end(), "DOSBOX");
  const PLAT_STRING comp = exact != names.end() ? *exact : names.front();
  OS_ENTRY entry;
  OS_DIR dir;
  if (!os_entry_at(in.dir.get(), comp, entry) || entry.kind != OS_KIND::DIRECTORY ||
      !os_open_dir_at(in.dir.get(), comp, dir)) {
    return false;
  }
  folder.dir.take(dir);
  folder.trusted = in.trusted && owned_well(folder.dir.get());
  folder.names = conf_names(folder.dir.get());
  at = place;
  if (!at.rel.empty()) at.rel += OS_SEPARATOR;
  at.rel += comp;
  return true;
}

// The game directory, its parent and the DOSBOX folder there, the parent's
// parent and the DOSBOX folder there. A DOSBOX folder in the game directory
// itself is where a launcher starts DOSBox for a game at the install's root.
void find_answer(const PLAT_STRING& cwd, CONF_ANSWER& answer) {
  answer = CONF_ANSWER();
  answer.game = cwd;
  OS_PLACE game;
  if (!sys_split_full(cwd, game)) return;
  FOLDER folders[CONF_FOLDERS];
  int held = 0;
  IDS above;
  if (!hold_chain(folders, held, above)) return;
  SCENE s{game, game, 0, false, OS_PLACE()};
  for (int up = 0; up < held; ++up) {
    folders[up].names = conf_names(folders[up].dir.get());
    SCENE beside{s.conf_dir, game, 0, true, OS_PLACE()};
    FOLDER launcher;
    const bool has_launcher =
        launcher_folder(folders[up], s.conf_dir, launcher, beside.launcher_dir);
    if (up == 0 && has_launcher) {
      read_folder(beside, folders[up], above, answer);  // a game at the install's root
    } else {
      read_folder(s, folders[up], above, answer);
    }
    beside.conf_dir = beside.launcher_dir;
    if (up > 0 && has_launcher) read_folder(beside, launcher, above, answer);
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
