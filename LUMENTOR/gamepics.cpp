#include "gamepics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform.h"
#include "shownname.h"

namespace {

enum class KIND { TEXTURE, IMG };

// Which picture goes with which palette: a dungeon wall, the night sky, the
// travel map and two maps. The travel map is the first of its files, by
// the byte order of their names, that decodes.
struct SOURCE {
  int16_t palette;
  const char* file;  // a pattern where pattern is set
  bool pattern;
  KIND kind;
};
const SOURCE SOURCES[GAME_PICTURE_COUNT] = {
    {1, "ARENA2\\TEXTURE.119", false, KIND::TEXTURE},
    {2, "ARENA2\\DANK02I0.IMG", false, KIND::IMG},
    {3, "ARENA2\\FMAP*.IMG", true, KIND::IMG},
    {4, "ARENA2\\NITE00I0.IMG", false, KIND::IMG},
    {6, "ARENA2\\TMAP00I0.IMG", false, KIND::IMG},
};
const char FOLDER[] = "ARENA2\\";

const char* read_failure(PLAT_WHOLE_READ read) {
  switch (read) {
    case PLAT_WHOLE_READ::LINK: return "it is a symbolic link";
    case PLAT_WHOLE_READ::NOT_PLAIN: return "it is not a plain file";
    case PLAT_WHOLE_READ::TOO_LARGE: return "it is larger than 16 MiB";
    default: return "it cannot be read";
  }
}

const char* decode(KIND kind, const PLAT_STRING& bytes, PICTURE& picture) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  return kind == KIND::IMG ? decode_img(data, bytes.size(), picture)
                           : decode_texture(data, bytes.size(), 0, 0, picture);
}

// One file through its place, opened from the folders held for all the
// pictures: false when it is not there at all; else why it is not shown, or
// null when it decoded.
bool read_one(PLAT_PLACES& folders, const char* name, KIND kind, PICTURE& picture,
              const char*& why) {
  PLAT_PLACE place;
  PLAT_STRING bytes;
  PLAT_WHOLE_READ read = PLAT_WHOLE_READ::MISSING;
  if (plat_place_open(name, place, &folders)) {
    read = plat_place_read_whole(place, PICTURE_FILE_LIMIT, bytes);
  }
  plat_place_close(place);
  if (read == PLAT_WHOLE_READ::MISSING) return false;
  why = read == PLAT_WHOLE_READ::READ ? decode(kind, bytes, picture) : read_failure(read);
  return true;
}

void say_not_shown(GAME_PICTURE& item, const char* why) {
  snprintf(item.message, sizeof item.message, "   Picture '%s' not shown: %s.",
           shown_name(item.file).c_str(), why);
}

// The names in ARENA2 that match the pattern, in byte order.
std::vector<std::string> matching(const char* pattern) {
  std::vector<std::string> names;
  PLAT_FFBLK block;
  for (int16_t found = plat_findfirst(pattern, &block, 0); found == 0;
       found = plat_findnext(&block)) {
    names.emplace_back(block.name);
  }
  plat_findclose(&block);
  std::sort(names.begin(), names.end());
  return names;
}

void read_pattern(PLAT_PLACES& folders, const SOURCE& source, GAME_PICTURE& item) {
  const std::vector<std::string> names = matching(source.file);
  int present = 0;
  for (const std::string& name : names) {
    const std::string path = FOLDER + name;
    const char* why = nullptr;
    if (!read_one(folders, path.c_str(), source.kind, item.picture, why)) continue;
    ++present;
    if (!why) {
      snprintf(item.file, sizeof item.file, "%s", path.c_str());
      item.present = item.shown = true;
      return;
    }
  }
  if (present == 0) return;
  item.present = true;
  snprintf(item.message, sizeof item.message,
           "   Picture '%s' not shown: none of its %d files decodes.", shown_name(item.file).c_str(),
           present);
}

void read_item(PLAT_PLACES& folders, const SOURCE& source, GAME_PICTURE& item) {
  item.palette = source.palette;
  snprintf(item.file, sizeof item.file, "%s", source.file);
  item.present = item.shown = false;
  item.picture = PICTURE();
  item.message[0] = '\0';
  try {
    if (source.pattern) {
      read_pattern(folders, source, item);
      return;
    }
    const char* why = nullptr;
    item.present = read_one(folders, source.file, source.kind, item.picture, why);
    item.shown = item.present && !why;
    if (item.present && why) say_not_shown(item, why);
  } catch (const std::bad_alloc&) {
    item.present = true;
    item.shown = false;
    item.picture = PICTURE();
    say_not_shown(item, "no memory is left for it");
  }
}

}  // namespace

void read_game_pictures(GAME_PICTURES& pictures) {
  pictures.present = 0;
  PLAT_PLACES folders;
  for (int i = 0; i < GAME_PICTURE_COUNT; ++i) {
    read_item(folders, SOURCES[i], pictures.items[i]);
    if (pictures.items[i].present) ++pictures.present;
  }
  plat_places_close(folders);
}

const GAME_PICTURE* picture_of(const GAME_PICTURES& pictures, int16_t palette) {
  for (const GAME_PICTURE& item : pictures.items) {
    if (item.palette == palette && item.shown) return &item;
  }
  return nullptr;
}
