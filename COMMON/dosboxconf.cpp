// DOSBox configurations: the files whose names end in ".conf" in the game
// directory, its parent and the parent's parent, each folder's in byte
// order of their names; in each, the "mount" and "imgmount" lines of the
// [autoexec] section, in order. The first line for a letter that mounts a
// folder that exists, or that mounts an image, decides: DOSBox refuses a
// second mount of a letter it has mounted. Whatever cannot be read or
// parsed is passed over without a word.
#include "dosboxconf.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dosname.h"

namespace {

// Larger files are no configuration of a game and are passed over whole.
const size_t CONF_LIMIT = 65536;
// The game directory, its parent, and the parent's parent.
const int CONF_FOLDERS = 3;

using NAMES = std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>>;
using WORDS = NAMES;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ---- One line --------------------------------------------------------------

// The words of a line: blanks separate them; double quotes hold blanks and
// are dropped. quoted tells which words began with a quote, which are never
// options. False for a quote that is not closed.
bool split_words(const char* p, const char* end, WORDS& words, std::vector<bool>& quoted) {
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    PLAT_STRING word;
    quoted.push_back(*p == '"');
    bool in_quotes = false;
    for (; p < end && (in_quotes || !is_blank(*p)); ++p) {
      if (*p == '"') {
        in_quotes = !in_quotes;
      } else {
        word += *p;
      }
    }
    if (in_quotes) return false;
    words.push_back(word);
  }
  return true;
}

// The options of mount and imgmount that take a value ("-t cdrom",
// "-label X", "-usecd 0"); every other option stands alone ("-ioctl").
bool takes_value(const PLAT_STRING& option) {
  static const char* const with_value[] = {"-t",        "-label", "-usecd", "-size",
                                           "-freesize", "-fs",    "-ide"};
  for (const char* o : with_value) {
    if (dos_iequal(option, o)) return true;
  }
  return false;
}

// "D" or "D:", in either case.
bool drive_word(const PLAT_STRING& word, char& letter) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return false;
  const char c = dos_lower(word[0]);
  if (c < 'a' || c > 'z') return false;
  letter = static_cast<char>(c - 32);
  return true;
}

}  // namespace

bool conf_parse_mount(const char* line, size_t length, CONF_MOUNT& mount) {
  WORDS words;
  std::vector<bool> quoted;
  if (!split_words(line, line + length, words, quoted) || words.empty()) return false;
  const bool image = dos_iequal(words[0], "imgmount");
  if (!image && !dos_iequal(words[0], "mount")) return false;
  WORDS places;
  PLAT_STRING type;
  for (size_t i = 1; i < words.size(); ++i) {
    if (quoted[i] || words[i].empty() || words[i][0] != '-') {
      places.push_back(words[i]);
    } else if (takes_value(words[i])) {
      if (++i == words.size()) return false;
      if (dos_iequal(words[i - 1], "-t")) type = words[i];
    }
  }
  // An overlay lies over another mount, a floppy is no CD.
  if (!image && (dos_iequal(type, "overlay") || dos_iequal(type, "floppy"))) return false;
  if (places.size() < 2 || places[1].empty() || !drive_word(places[0], mount.letter)) {
    return false;
  }
  mount.image = image;
  mount.path = places[1];
  return true;
}

namespace {

// ---- A mount's folder ------------------------------------------------------

void take_parent(PLAT_STRING& rel) {
  const size_t last = rel.rfind(OS_SEPARATOR);
  rel.erase(last == PLAT_STRING::npos ? 0 : last);
}

// The folder a path leads to from place, "\" and "/" both separating, each
// component found by the spelling rule of every name and ".." never above
// the root.
bool walk(OS_PLACE place, const PLAT_STRING& path, PLAT_STRING& folder) {
  for (size_t p = 0; p < path.size();) {
    while (p < path.size() && dos_is_sep(path[p])) ++p;
    size_t end = p;
    while (end < path.size() && !dos_is_sep(path[end])) ++end;
    if (end == p) break;
    PLAT_STRING comp = path.substr(p, end - p);
    p = end;
    if (comp == ".") continue;
    if (comp == "..") {
      take_parent(place.rel);
      continue;
    }
    if (dos_spelling(os_path_of(place), comp) != OS_LOOKUP::FOUND) return false;
    if (!place.rel.empty()) place.rel += OS_SEPARATOR;
    place.rel += comp;
  }
  const PLAT_STRING full = os_path_of(place);
  return os_is_directory(full) && os_folder_root(full, folder);
}

// An absolute path is the system's own ("C:\..." on Windows, "/..." here);
// a relative one is taken against each base in turn, the first where the
// folder exists: DOSBox takes it against its own working folder, which the
// configuration does not record.
bool mount_folder(const PLAT_STRING& path, const OS_PLACE* const bases[], size_t count,
                  PLAT_STRING& folder) {
  if (dos_is_sep(path[0]) || dos_is_drive_prefix(path.c_str())) {
    PLAT_STRING own = path;
    std::replace_if(own.begin(), own.end(), dos_is_sep, OS_SEPARATOR);
    OS_PLACE place;
    return os_split_full(own, place) &&
           walk(OS_PLACE{place.root, PLAT_STRING(), place.closed}, place.rel, folder);
  }
  for (size_t i = 0; i < count; ++i) {
    if (bases[i] && walk(*bases[i], path, folder)) return true;
  }
  return false;
}

// ---- The files -------------------------------------------------------------

struct SEARCH {
  char letter;
  const OS_PLACE* game;
  const OS_PLACE* game_parent;  // null at the system's root
  CONF_DRIVE& out;
};

// A line of the [autoexec] section that decides the letter.
bool decides(const char* line, size_t length, const OS_PLACE& conf_dir, SEARCH& s) {
  CONF_MOUNT mount;
  if (!conf_parse_mount(line, length, mount) || mount.letter != s.letter) return false;
  if (mount.image) {
    s.out.image = true;
    s.out.path.swap(mount.path);
    return true;
  }
  const OS_PLACE* const bases[] = {&conf_dir, s.game, s.game_parent};
  if (!mount_folder(mount.path, bases, 3, s.out.path)) return false;
  s.out.image = false;
  return true;
}

// The lines of a configuration, CR LF or LF; sections named in any case,
// "#" lines comments.
bool text_decides(const PLAT_STRING& text, const OS_PLACE& conf_dir, SEARCH& s) {
  bool autoexec = false;
  for (size_t p = 0; p < text.size();) {
    size_t end = text.find('\n', p);
    if (end == PLAT_STRING::npos) end = text.size();
    size_t begin = p, last = end;
    p = end + 1;
    while (begin < last && (is_blank(text[begin]) || text[begin] == '\r')) ++begin;
    while (last > begin && (is_blank(text[last - 1]) || text[last - 1] == '\r')) --last;
    if (begin == last || text[begin] == '#') continue;
    if (text[begin] == '[') {
      const size_t close = text.find(']', begin);
      autoexec =
          close < last && dos_iequal(text.substr(begin + 1, close - begin - 1), "autoexec");
      continue;
    }
    if (autoexec && decides(text.data() + begin, last - begin, conf_dir, s)) return true;
  }
  return false;
}

bool is_conf_name(const char* name) {
  const size_t n = strlen(name);
  return n >= 5 && dos_iequal(PLAT_STRING(name + n - 5), ".conf");
}

NAMES conf_names(const PLAT_STRING& dir) {
  NAMES names;
  void* listing = nullptr;
  if (os_list_open(dir, &listing) != 0) return names;
  try {
    while (const char* name = os_list_next(listing)) {
      if (is_conf_name(name)) names.emplace_back(name);
    }
  } catch (...) {
    os_list_close(listing);
    throw;
  }
  os_list_close(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool folder_decides(const OS_PLACE& folder, SEARCH& s) {
  const PLAT_STRING dir = os_path_of(folder);
  for (const PLAT_STRING& name : conf_names(dir)) {
    OS_PLACE file = folder;
    if (!file.rel.empty()) file.rel += OS_SEPARATOR;
    file.rel += name;
    PLAT_STRING text;
    if (os_read_small(os_path_of(file), CONF_LIMIT, text) && text_decides(text, folder, s)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool conf_find_drive(int16_t drive, CONF_DRIVE& out) {
  PLAT_STRING cwd;
  OS_PLACE game;
  if (drive < 0 || drive >= 26 || !os_cwd(cwd) || !os_split_full(cwd, game)) return false;
  OS_PLACE parent = game;
  take_parent(parent.rel);
  SEARCH s{static_cast<char>('A' + drive), &game, game.rel.empty() ? nullptr : &parent, out};
  OS_PLACE folder = game;
  for (int up = 0; up < CONF_FOLDERS; ++up) {
    if (folder_decides(folder, s)) return true;
    if (folder.rel.empty()) break;
    take_parent(folder.rel);
  }
  return false;
}
