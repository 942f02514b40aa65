// The restore's copy of one file, as a restore makes it: the CD of the
// source's drive opened, the destination's place opened, the source copied
// over it. 0 when it was copied, 1 when not, as the copy command answers.
#ifndef CD_COPY_H
#define CD_COPY_H

#include "platform.h"

inline int cd_copy(const char* source, const char* destination) {
  PLAT_CD cd;
  PLAT_PLACE place;
  unsigned char bytes[1024];
  size_t size = 0;
  const bool copied = source[0] != '\0' && plat_cd_open(source[0], cd) &&
                      plat_place_open(destination, place) &&
                      plat_cd_copy(cd, source, place, bytes, sizeof bytes, size);
  plat_place_close(place);
  plat_cd_close(cd);
  return copied ? 0 : 1;
}

#endif
