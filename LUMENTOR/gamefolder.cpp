#include "gamefolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "shownname.h"

namespace {

// Every entry a listing has, whatever its attributes.
const uint8_t ANY_ENTRY = PLAT_FA_DIREC | PLAT_FA_HIDDEN | PLAT_FA_SYSTEM;

// Whether pattern names a plain folder.
bool folder_there(const char* pattern) {
  PLAT_FFBLK block;
  bool found = false;
  for (int16_t r = plat_findfirst(pattern, &block, PLAT_FA_DIREC); r == 0 && !found;
       r = plat_findnext(&block)) {
    found = block.attrib & PLAT_FA_DIREC;
  }
  plat_findclose(&block);
  return found;
}

bool is_dot_entry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Whether name may be in the current folder: found, or a listing that
// cannot be read, where the palettes may still be found by their spelling.
bool may_be_here(const char* name) { return plat_find_any(name, ANY_ENTRY) != ENOENT; }

}  // namespace

bool holds_game_folders() { return may_be_here("ARENA2") || may_be_here("DATA"); }

bool find_game_below(char* name, size_t size) {
  if (size == 0) return false;
  name[0] = '\0';
  PLAT_FFBLK block;
  for (int16_t r = plat_findfirst("*.*", &block, PLAT_FA_DIREC); r == 0; r = plat_findnext(&block)) {
    if (!(block.attrib & PLAT_FA_DIREC) || is_dot_entry(block.name)) continue;
    if (strlen(block.name) >= size || (name[0] && strcmp(block.name, name) >= 0)) continue;
    char pattern[sizeof block.name + sizeof "\\ARENA2"];
    snprintf(pattern, sizeof pattern, "%s\\ARENA2", block.name);
    if (folder_there(pattern)) snprintf(name, size, "%s", block.name);
  }
  plat_findclose(&block);
  return name[0] != '\0';
}

bool enter_game_folder() {
  if (folder_there("ARENA2")) return true;
  char below[256];
  return find_game_below(below, sizeof below) && plat_chdir(below);
}

void say_where_palettes_are() {
  char below[256];
  const char* const looked = "   No ARENA2 or DATA here, where the palettes are looked for";
  if (!find_game_below(below, sizeof below)) {
    printf("%s: run in the game's folder.\n", looked);
  } else {
    const char* quote = strchr(below, ' ') ? "\"" : "";
    printf("%s: cd %s%s%s first.\n", looked, quote, shown_name(below).c_str(), quote);
  }
}
