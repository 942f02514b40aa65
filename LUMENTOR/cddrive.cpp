#include "cddrive.h"

#include <cctype>
#include <cstdio>

#include "dagpal.h"
#include "platform.h"
#include "shownname.h"

namespace {

char upper(char drive) { return static_cast<char>(toupper(static_cast<unsigned char>(drive))); }

PLAT_STRING shown(const PLAT_STRING& name) { return shown_name(name); }

void say_mounted_by(char drive, const PLAT_DRIVE_ORIGIN& origin) {
  printf("   Drive %c: is '%s', mounted by line %lu of '%s'.\n", upper(drive),
         shown(origin.where).c_str(), static_cast<unsigned long>(origin.line),
         shown(origin.conf).c_str());
}

void say_passed(const PLAT_DRIVE_ORIGIN& origin) {
  for (const PLAT_CONF_PASSED& passed : origin.passed) {
    printf("   Passed over: '%s' %s.\n", shown(passed.conf).c_str(), passed.why);
  }
}

}  // namespace

void mark_cd_drive(char drive) {
  char marker[128];
  if (cd_palette_path(drive, pal_list[0], marker, sizeof marker)) plat_drive_marker(marker);
}

bool drive_is_image(char drive) {
  PLAT_DRIVE_ORIGIN origin;
  if (!plat_drive_origin(drive, origin) || origin.from != PLAT_DRIVE_FROM::CONF_IMAGE) {
    return false;
  }
  printf("   Error: Drive %c: is a disc image; mount it, or set DOSDRIVE_%c to a folder.\n",
         upper(drive), upper(drive));
  say_mounted_by(drive, origin);
  return true;
}

void say_drive_origin(char drive) {
  PLAT_DRIVE_ORIGIN origin;
  if (!plat_drive_origin(drive, origin)) return;
  switch (origin.from) {
    case PLAT_DRIVE_FROM::VARIABLE:
      printf("   Drive %c: is '%s', set by DOSDRIVE_%c.\n", upper(drive),
             shown(origin.where).c_str(), upper(drive));
      break;
    case PLAT_DRIVE_FROM::SYSTEM:
      printf("   Drive %c: is the system's drive '%s'.\n", upper(drive),
             shown(origin.where).c_str());
      break;
    case PLAT_DRIVE_FROM::CONF_FOLDER:
      say_mounted_by(drive, origin);
      break;
    default:
      break;
  }
  say_passed(origin);
}

void say_drive_missed(char drive) {
  PLAT_DRIVE_ORIGIN origin;
  if (!plat_drive_origin(drive, origin)) return;
  if (origin.from == PLAT_DRIVE_FROM::CONF_FOLDER) {
    say_mounted_by(drive, origin);
  } else if (origin.from == PLAT_DRIVE_FROM::NONE && !origin.passed.empty()) {
    say_passed(origin);
  } else {
    return;
  }
  printf("\n");
}
