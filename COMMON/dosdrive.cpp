// Where a drive stands, the same on every system; what the system's own
// drives are comes from os.h, what the configurations mount from
// dosboxconf.h.
#include "dosdrive.h"


#include "dosboxconf.h"
#include "dospath.h"
#include "guarded.h"
#include "os.h"
#include "sysname.h"

// Where a drive stands: DOSDRIVE_<LETTER> first, read afresh whenever the
// drive is named (a variable that is set but empty counts as unset, as
// Windows' "set X="; quotes around it, as cmd's "set X="C:\CD"" leaves
// them, are not part of the folder, nor are blanks outside them, as cmd
// keeps one typed after the closing quote), then the system's own drive,
// then the DOSBox configurations beside the game, which may mount an image
// instead.
namespace {

// The drive whose system drive must hold a file to count, and that file.
int16_t marked_drive = -1;
PLAT_STRING marker;

bool variable_folder(int16_t drive, PLAT_STRING& folder) {
  char var[] = "DOSDRIVE_X";
  var[9] = static_cast<char>('A' + drive);
  if (!os_getenv(var, folder)) return false;
  const size_t first = folder.find_first_not_of(" \t");
  const size_t last = folder.find_last_not_of(" \t");
  if (first != PLAT_STRING::npos && last > first && folder[first] == '"' && folder[last] == '"') {
    folder = folder.substr(first + 1, last - first - 1);
  }
  return true;
}

bool system_drive(int16_t drive, PLAT_STRING& root) {
  if (!os_real_drive_root(drive, root)) return false;
  if (drive != marked_drive) return true;
  OS_PLACE place;
  return sys_split_full(root, place) && dos_walk(place, marker) && os_is_file(sys_path_of(place));
}

// found is the folder's root, or the image as the variable or the line
// names it; image, when given, gets the image's file.
PLAT_DRIVE_FROM drive_source(int16_t drive, PLAT_DRIVE_ORIGIN* origin, PLAT_STRING& found,
                             PLAT_STRING* image = nullptr) {
  if (drive < 0 || drive >= DOS_DRIVES) return PLAT_DRIVE_FROM::NONE;
  PLAT_STRING folder;
  if (variable_folder(drive, folder)) {
    if (!os_folder_root(folder, found)) return PLAT_DRIVE_FROM::NONE;
    if (!os_is_file(found)) return PLAT_DRIVE_FROM::VARIABLE;
    if (image) *image = found;
    return PLAT_DRIVE_FROM::VARIABLE_IMAGE;
  }
  if (system_drive(drive, found)) return PLAT_DRIVE_FROM::SYSTEM;
  const CONF_ANSWER* answer = conf_answer();
  if (!answer) return PLAT_DRIVE_FROM::NONE;
  if (origin) origin->passed = answer->passed;
  const CONF_DRIVE& conf = answer->drives[drive];
  if (!conf.mounted) return PLAT_DRIVE_FROM::NONE;
  found = conf.path;
  if (image) *image = conf.image_file;
  if (origin) {
    origin->conf = conf.conf;
    origin->line = conf.line;
  }
  return conf.image ? PLAT_DRIVE_FROM::CONF_IMAGE : PLAT_DRIVE_FROM::CONF_FOLDER;
}

}  // namespace

bool dos_drive_root(int16_t drive, PLAT_STRING& root, bool* mapped) {
  const PLAT_DRIVE_FROM from = drive_source(drive, nullptr, root);
  if (mapped) *mapped = from == PLAT_DRIVE_FROM::VARIABLE || from == PLAT_DRIVE_FROM::CONF_FOLDER;
  return from == PLAT_DRIVE_FROM::VARIABLE || from == PLAT_DRIVE_FROM::SYSTEM ||
         from == PLAT_DRIVE_FROM::CONF_FOLDER;
}

bool dos_drive_image(int16_t drive, PLAT_STRING& image) {
  PLAT_STRING found;
  const PLAT_DRIVE_FROM from = drive_source(drive, nullptr, found, &image);
  return from == PLAT_DRIVE_FROM::VARIABLE_IMAGE || from == PLAT_DRIVE_FROM::CONF_IMAGE;
}

// ---- The public interface ----------------------------------------------------------

bool plat_drive_origin(char letter, PLAT_DRIVE_ORIGIN& origin) {
  return guarded(false, [&] {
    origin = PLAT_DRIVE_ORIGIN();
    const char name[] = {letter, ':', '\0'};
    if (!dos_is_drive_prefix(name)) return false;
    origin.from = drive_source(dos_drive_of(letter), &origin, origin.where);
    return true;
  });
}

void plat_drive_marker(const char* name) {
  guarded(false, [&] {
    marked_drive = -1;
    if (!dos_is_drive_prefix(name)) return false;
    marker = name + 2;
    marked_drive = dos_drive_of(name[0]);
    return true;
  });
}
