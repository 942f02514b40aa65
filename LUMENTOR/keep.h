// The kept originals: before the tool first changes a palette it keeps the
// palette's bytes in the folder LUMENTOR.ORG of the game directory, under
// the palette's own path as it is spelt on disk; a restore from the CD lays
// the CD's bytes there. --undo writes them back; /o lays the factor on them.
#ifndef KEEP_H
#define KEEP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dagpal.h"
#include "platform.h"

// The places of a run's palettes, each resolved once for everything the run
// does with it, and opened from the folders the run holds: a folder is
// found and opened once for all the palettes in it.
class PALETTE_PLACES {
 public:
  PALETTE_PLACES() = default;
  ~PALETTE_PLACES() {
    plat_place_close(places_[0]);
    plat_place_close(places_[1]);
    plat_places_close(folders_);
  }
  PALETTE_PLACES(const PALETTE_PLACES&) = delete;
  PALETTE_PLACES& operator=(const PALETTE_PLACES&) = delete;
  // A place that fails to open leads nowhere: what goes through it fails.
  PLAT_PLACE& open(const char* path) {
    if (ahead_ && strcmp(ahead_, path) == 0) {
      ahead_ = nullptr;
      return places_[current_];
    }
    ahead_ = nullptr;
    current_ ^= 1;
    plat_place_open(path, places_[current_], &folders_);
    return places_[current_];
  }
  // Opens path's place before its turn comes: the next open of path takes
  // this one as it is.
  PLAT_PLACE& open_ahead(const char* path) {
    PLAT_PLACE& place = open(path);
    ahead_ = path;
    return place;
  }

 private:
  PLAT_PLACES folders_;
  PLAT_PLACE places_[2];
  int current_ = 0;
  const char* ahead_ = nullptr;
};

// The places of all ten palettes, held for the whole run, each opened from
// the folders the run holds, with what each keeps as its original: looked
// at once, before anything is asked or written.
struct KEPT_LOOK {
  PLAT_KEPT state;
  PLAT_KEPT_INFO info;
  DAGPAL_TYPE original;
};
class KEPT_PLACES {
 public:
  KEPT_PLACES();
  ~KEPT_PLACES();
  KEPT_PLACES(const KEPT_PLACES&) = delete;
  KEPT_PLACES& operator=(const KEPT_PLACES&) = delete;
  PLAT_PLACE& place(int16_t i) { return places_[i]; }
  const KEPT_LOOK& look(int16_t i) const { return looks_[i]; }
  // Whether any of them has something at its kept name.
  bool any() const;

 private:
  PLAT_PLACES folders_;
  PLAT_PLACE places_[10];
  KEPT_LOOK looks_[10];
};

// The line for a kept original that cannot be used, kept or replaced, with
// what becomes of the palette at path (the rest of the line after its name).
void say_kept_failure(const PLAT_KEPT_INFO& info, const char* path, const char* outcome);
// The same line as text, for the preview.
void kept_failure_text(const PLAT_KEPT_INFO& info, const char* path, const char* outcome, char* out,
                       size_t size);
extern const char LEFT_AS_IT_IS[];  // "left as it is"

// Loads the kept original of the palette at place into record. FOUND and
// the record filled, or the state that tells why not (info says more).
PLAT_KEPT load_kept(PLAT_PLACE& place, DAGPAL_TYPE& record, PLAT_KEPT_INFO& info);

// The line of --undo, and of its preview, when no palette has anything at
// its kept name.
void say_nothing_kept();

// Keeps a palette's bytes as its original once its save is open, unless
// one is kept already; should the save then fail, the copy goes again.
struct KEEPING {
  PLAT_PLACE* place;
  PALETTE_BYTES original;  // the palette's file as it was loaded
  PLAT_KEEP keep;
  PLAT_KEPT_INFO info;
  PLAT_KEPT state;
  bool writing;  // the keep got as far as writing the copy
};
// The step for the save of the palette at place, whose file was loaded into
// keeping.original.
SAVE_STEP keeping_step(KEEPING& keeping, PLAT_PLACE& place);
// Whether the save of keeping's palette did not go ahead because its
// original could not be kept.
bool keep_failed(const KEEPING& keeping);
// The line that follows the palette's save error when keep_failed: why the
// original could not be kept. The save's failure is the code for the step
// the keep failed at: 3 (a write) for the copy, 1 (an open) for its folders.
void say_not_kept(const KEEPING& keeping);
uint16_t not_kept_code(const KEEPING& keeping);

// Lays bytes, a palette's just copied from the CD, as its kept original
// over what was kept: the CD is the original. FOUND, or why not.
PLAT_KEPT keep_from_cd(PLAT_PLACE& place, const unsigned char* bytes, size_t size,
                       PLAT_KEPT_INFO& info);

// Puts the colours of original in record; record still stands for the
// file it was loaded from, so saving it replaces that file and no other.
void take_original(DAGPAL_TYPE& record, const DAGPAL_TYPE& original);

#endif
