/*
 * Tells the player where a CD drive letter leads and checks a disc image before its palettes are
 * used. The reporting functions each ask plat_drive_origin afresh and choose their wording by the
 * origin's kind, so they share no state between calls. The image check instead works on the
 * caller's open PLAT_CD, whose fault field carries the outcome from the reads to the message.
 * Names from outside pass through shown before they are printed.
 */
#include "cddrive.h"

#include <cctype>
#include <cstdio>

#include "dagpal.h"
#include "platform.h"
#include "shownname.h"

namespace {

// The cast to unsigned char comes first because toupper is undefined for a negative value other
// than EOF, which a plain char may hold.
char upper(char drive) { return static_cast<char>(toupper(static_cast<unsigned char>(drive))); }

// The string comes back by value, so a c_str() taken from it inside a printf call lasts until that
// call ends, and must not be kept longer.
PLAT_STRING shown(const PLAT_STRING& name) { return shown_name(name); }

void say_mounted_by(char drive, const PLAT_DRIVE_ORIGIN& origin) {
  const char* what = origin.from == PLAT_DRIVE_FROM::CONF_IMAGE ? "the disc image " : "";
  printf("   Drive %c: is %s'%s', mounted by line %lu of '%s'.\n", upper(drive), what,
         shown(origin.where).c_str(), static_cast<unsigned long>(origin.line),
         shown(origin.conf).c_str());
}

bool from_conf(const PLAT_DRIVE_ORIGIN& origin) {
  return origin.from == PLAT_DRIVE_FROM::CONF_FOLDER || origin.from == PLAT_DRIVE_FROM::CONF_IMAGE;
}

const char* image_fault(PLAT_IMAGE fault) {
  switch (fault) {
    case PLAT_IMAGE::NOT_PLAIN:
      return "is no plain file";
    case PLAT_IMAGE::NOT_IMAGE:
      return "is no CD image (ISO 9660, raw sectors or a cue sheet)";
    case PLAT_IMAGE::CUT_SHORT:
      return "is cut short: it holds fewer sectors than its volume";
    case PLAT_IMAGE::PAST_END:
      return "lists a file or folder past its end";
    case PLAT_IMAGE::LOOP:
      return "has a folder that leads back to itself";
    case PLAT_IMAGE::DAMAGED:
      return "has a damaged directory";
    case PLAT_IMAGE::NO_DATA_TRACK:
      return "is a cue sheet that names no data track";
    default:
      // NO_BINARY would also land here, but say_image_fault takes it first, as its message needs a
      // second file name.
      return "cannot be opened or read";
  }
}

void say_image_fault(char drive, const PLAT_CD& cd) {
  if (cd.fault == PLAT_IMAGE::NO_BINARY) {
    printf("   Error: Disc image '%s' is a cue sheet whose BINARY file '%s' cannot be opened;\n"
           "     nothing was changed.\n",
           shown(cd.image_path).c_str(), shown(cd.binary).c_str());
  } else {
    printf("   Error: Disc image '%s' %s; nothing was changed.\n", shown(cd.image_path).c_str(),
           image_fault(cd.fault));
  }
  PLAT_DRIVE_ORIGIN origin;
  // Only an image mounted by a configuration gets this extra line; one set by a variable has no
  // line number to point to.
  if (plat_drive_origin(drive, origin) && origin.from == PLAT_DRIVE_FROM::CONF_IMAGE) {
    say_mounted_by(drive, origin);
  }
  printf("\n");
}

void say_passed(const PLAT_DRIVE_ORIGIN& origin) {
  for (const PLAT_CONF_PASSED& passed : origin.passed) {
    printf("   Passed over: '%s' %s.\n", shown(passed.conf).c_str(), passed.why);
  }
}

}  // namespace

void mark_cd_drive(char drive) {
  char marker[128];
  // For drive D the marker is D:\dagger\arena2\pal.raw; a path that does not fit sets no marker.
  if (cd_palette_path(drive, pal_list[0], marker, sizeof marker)) plat_drive_marker(marker);
}

// Each palette's file is read ahead, as the copy will read it: a fault of
// the image met by any of them stops the run before anything is copied. A
// file the image does not hold is left to its turn, as on a folder.
bool image_readable(char drive, PLAT_CD& cd) {
  if (!cd.image) return true;
  // A fault already present on entry skips the loop, and a new one ends it. The bytes read are
  // dropped, since only cd.fault decides.
  for (int16_t i = 0; i < num_pals && cd.fault == PLAT_IMAGE::NONE; ++i) {
    char source[128];
    PALETTE_BYTES bytes;
    size_t size = 0;
    if (cd_palette_path(drive, pal_list[i], source, sizeof source)) {
      plat_cd_read(cd, source, bytes.bytes, sizeof bytes.bytes, size);
    }
  }
  if (cd.fault == PLAT_IMAGE::NONE) return true;
  say_image_fault(drive, cd);
  return false;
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
    case PLAT_DRIVE_FROM::VARIABLE_IMAGE:
      printf("   Drive %c: is the disc image '%s', set by DOSDRIVE_%c.\n", upper(drive),
             shown(origin.where).c_str(), upper(drive));
      break;
    case PLAT_DRIVE_FROM::CONF_FOLDER:
    case PLAT_DRIVE_FROM::CONF_IMAGE:
      say_mounted_by(drive, origin);
      break;
    default:
      break;
  }
  // Follows every kind of origin, so passed-over configurations are listed even when the switch
  // printed nothing.
  say_passed(origin);
}

void say_drive_missed(char drive) {
  PLAT_DRIVE_ORIGIN origin;
  if (!plat_drive_origin(drive, origin)) return;
  if (from_conf(origin)) {
    say_mounted_by(drive, origin);
  } else if (origin.from == PLAT_DRIVE_FROM::NONE && !origin.passed.empty()) {
    say_passed(origin);
  } else {
    // Leaves before the closing blank line, so nothing at all is printed for other origins.
    return;
  }
  printf("\n");
}
