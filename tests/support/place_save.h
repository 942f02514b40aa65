// A save of a file by its DOS name, as the tool makes one: the name's place
// opened, then the save opened through it. The place must stay open until
// the save ends.
#ifndef PLACE_SAVE_H
#define PLACE_SAVE_H

#include "platform.h"

inline PLAT_SAVE_RESULT place_save(const char* name, PLAT_PLACE& place, PLAT_SAVE& save) {
  if (!plat_place_open(name, place)) return PLAT_SAVE_RESULT::REFUSED;
  return plat_place_save(place, save);
}

#endif
