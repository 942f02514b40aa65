/*
 * Holds the logic that ties a palette's save to its kept original and turns the resulting states
 * into report lines. A save is given the step from keeping_step; begin_keeping and end_keeping
 * then work on the caller's KEEPING, whose state and writing fields later decide keep_failed,
 * not_kept_code and say_not_kept. Reading goes through load_kept, which the KEPT_PLACES
 * constructor calls for each place so that an undo can decide from one look. Restoring from the CD
 * bypasses the step and writes through keep_from_cd.
 */
#include "keep.h"

#include <cstdio>
#include <cstring>

#include "generr.h"
#include "toolfiles.h"
#include "shownname.h"

const char LEFT_AS_IT_IS[] = "left as it is";

namespace {

// Why, in words; "%s" is the component the state speaks of.
const char* reason_format(PLAT_KEPT state) {
  switch (state) {
    case PLAT_KEPT::LINK:
      return "cannot be used: '%s' is a link";
    case PLAT_KEPT::NOT_PLAIN:
      return "cannot be used: '%s' is not a plain folder or file";
    case PLAT_KEPT::FOREIGN:
      return "cannot be used: '%s' belongs to another user";
    case PLAT_KEPT::SHARED:
      return "cannot be used: others may write '%s'";
    case PLAT_KEPT::WRONG_SIZE:
      return "cannot be used: it is not of the palette's size";
    case PLAT_KEPT::UNREADABLE:
      return "cannot be read: '%s' does not open";
    case PLAT_KEPT::UNWRITABLE:
      return "cannot be written: '%s' could not be made";
    default:
      return "cannot be named";
  }
}

// Why an original could not be kept, in words; "%s" is the component the
// state speaks of.
const char* not_kept_format(PLAT_KEPT state, bool writing) {
  switch (state) {
    case PLAT_KEPT::LINK:
      return "'%s' is a link";
    case PLAT_KEPT::NOT_PLAIN:
      return "'%s' is not a plain folder or file";
    case PLAT_KEPT::FOREIGN:
      return "'%s' belongs to another user";
    case PLAT_KEPT::SHARED:
      return "others may write '%s'";
    case PLAT_KEPT::WRONG_SIZE:
      return "'%s' is not of the palette's size";
    case PLAT_KEPT::UNREADABLE:
      return "'%s' does not open";
    case PLAT_KEPT::UNWRITABLE:
      // The same state has two wordings: with writing set the copy itself failed, otherwise
      // something before it, matching codes 3 and 1 of not_kept_code.
      return writing ? "'%s' could not be written" : "'%s' could not be made";
    default:
      return "it has no name in '%s'";
  }
}

bool begin_keeping(void* context, const PLAT_SAVE& save) {
  KEEPING& k = *static_cast<KEEPING*>(context);
  k.writing = false;
  k.state = plat_keep_begin(*k.place, false, k.keep, k.info, &save);
  // FOUND without to_write means there is nothing to copy, so the save goes ahead and the original
  // already kept stays untouched.
  if (k.state == PLAT_KEPT::FOUND && k.keep.to_write) {
    // Set before the write, so that a failed write is still reported as one.
    k.writing = true;
    k.state = plat_keep_write(*k.place, k.keep, k.original.bytes, k.original.size, k.info);
  }
  if (k.state == PLAT_KEPT::FOUND) return true;
  plat_keep_end(k.keep, false);
  return false;
}

void end_keeping(void* context, bool saved) {
  KEEPING& k = *static_cast<KEEPING*>(context);
  plat_keep_end(k.keep, saved);
}

}  // namespace

void kept_failure_text(const PLAT_KEPT_INFO& info, const char* path, const char* outcome, char* out,
                       size_t size) {
  char why[192];
  // Some formats, such as the one for WRONG_SIZE, have no %s; snprintf then ignores the extra
  // argument.
  snprintf(why, sizeof why, reason_format(info.state), info.failing.c_str());
  const char* name = info.name.empty() ? path : info.name.c_str();
  snprintf(out, size, "   Error: Kept original '%s' %s; palette '%s' %s.", shown_name(name).c_str(),
           shown_name(why).c_str(), shown_name(path).c_str(), outcome);
}

void say_kept_failure(const PLAT_KEPT_INFO& info, const char* path, const char* outcome) {
  char line[512];
  kept_failure_text(info, path, outcome, line, sizeof line);
  puts(line);
}

PLAT_KEPT load_kept(PLAT_PLACE& place, DAGPAL_TYPE& record, PLAT_KEPT_INFO& info) {
  unsigned char bytes[COL_FILE_SIZE];
  size_t size = 0;
  const PLAT_KEPT state = plat_kept_read(place, bytes, sizeof bytes, size, info);
  if (state != PLAT_KEPT::FOUND) return state;
  // The bytes were read, but only decode tells whether they form a palette; if not, FOUND becomes
  // WRONG_SIZE in info too, because kept_failure_text words its reason from info.state.
  if (record.decode(bytes, size)) return state;
  info.failing = info.name;
  return info.state = PLAT_KEPT::WRONG_SIZE;
}

void say_nothing_kept() {
  printf("   Error: No kept originals here; restore from the CD with /u<drive>.\n");
}

const int16_t KEPT_COUNT = 10;  // the places held, one per palette of pal_list

// The smaller of the two counts keeps the index inside both pal_list and the arrays of ten.
int16_t kept_count() { return num_pals < KEPT_COUNT ? num_pals : KEPT_COUNT; }

KEPT_PLACES::KEPT_PLACES() {
  for (int16_t i = 0; i < kept_count(); ++i) {
    // A place that did not open has nothing kept (UNNAMED).
    plat_place_open(pal_list[i], places_[i], &folders_);
    looks_[i].state = load_kept(places_[i], looks_[i].original, looks_[i].info);
  }
}

KEPT_PLACES::~KEPT_PLACES() {
  // The places were opened from folders_, so they are closed before it.
  for (PLAT_PLACE& place : places_) plat_place_close(place);
  plat_places_close(folders_);
}

bool KEPT_PLACES::any() const {
  for (int16_t i = 0; i < kept_count(); ++i) {
    // States such as LINK or WRONG_SIZE count as something kept, so undo_mode goes on to report
    // them per palette instead of saying nothing is kept.
    if (looks_[i].state != PLAT_KEPT::MISSING && looks_[i].state != PLAT_KEPT::UNNAMED) {
      return true;
    }
  }
  return false;
}

SAVE_STEP keeping_step(KEEPING& keeping, PLAT_PLACE& place) {
  keeping.place = &place;
  // MISSING stands for a keep not yet tried: if the save fails before begin_keeping runs,
  // keep_failed stays false and the save's own error is reported.
  keeping.state = PLAT_KEPT::MISSING;
  keeping.writing = false;
  // The step holds only a pointer, so keeping and place must outlive the save.
  return SAVE_STEP{begin_keeping, end_keeping, &keeping};
}

bool keep_failed(const KEEPING& keeping) {
  return keeping.state != PLAT_KEPT::FOUND && keeping.state != PLAT_KEPT::MISSING;
}

uint16_t not_kept_code(const KEEPING& keeping) {
  return keeping.writing ? 3 : 1;
}

void say_not_kept(const KEEPING& keeping) {
  const PLAT_STRING& failing = keeping.info.failing;
  char why[320];
  // Without a usable component name the text falls back to KEEP_FOLDER, which is what the UNNAMED
  // wording expects.
  const bool named = !failing.empty() && keeping.state != PLAT_KEPT::UNNAMED;
  snprintf(why, sizeof why, not_kept_format(keeping.state, keeping.writing),
           named ? failing.c_str() : KEEP_FOLDER);
  printf("       Its original could not be kept: %s.\n", why);
}

PLAT_KEPT keep_from_cd(PLAT_PLACE& place, const unsigned char* bytes, size_t size,
                       PLAT_KEPT_INFO& info) {
  PLAT_KEEP keep;
  PLAT_KEPT state = plat_keep_begin(place, true, keep, info);
  // Unlike begin_keeping, this does not ask to_write: once begun, the CD's bytes are written even
  // over an existing original.
  if (state == PLAT_KEPT::FOUND) state = plat_keep_write(place, keep, bytes, size, info);
  plat_keep_end(keep, true);
  return state;
}

void take_original(DAGPAL_TYPE& record, const DAGPAL_TYPE& original) {
  record.col_format = original.col_format;
  memcpy(record.col_header, original.col_header, sizeof record.col_header);
  memcpy(record.colors, original.colors, sizeof record.colors);
}
