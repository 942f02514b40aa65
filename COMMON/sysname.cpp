// The system's path syntax, one parser for both forms. Nothing here asks
// the system anything but os_same_name, its own comparison of two names.
#include "sysname.h"

namespace {

// The backslash separates only in the Windows form; in the POSIX form it is an ordinary byte of a
// name, so "a\b" is one component there.
bool is_sep(char c, SYS_FORM form) {
  return c == '/' || (form == SYS_FORM::WINDOWS && c == '\\');
}

char separator(SYS_FORM form) { return form == SYS_FORM::WINDOWS ? '\\' : '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The size test covers both bytes read. at lets the same test look past a long-form prefix: in
// "\\?\C:\x" the drive stands at 4.
bool is_drive_at(const PLAT_STRING& path, size_t at) {
  return at + 1 < path.size() && is_letter(path[at]) && path[at + 1] == ':';
}

// The long form's prefix as the system writes it: backslashes only, "UNC"
// in any case (the system's own names fold case).
const char LONG_PREFIX[] = "\\\\?\\";
const size_t LONG_LENGTH = 4;
const size_t UNC_LENGTH = 8;

// Returns the bytes the prefix takes, 0 for none. unc is set on every call, and is true only
// together with the result 8.
size_t long_prefix(const PLAT_STRING& path, bool& unc) {
  unc = false;
  if (path.compare(0, LONG_LENGTH, LONG_PREFIX) != 0) return 0;
  // Setting bit 0x20 folds an ASCII capital to its small letter ('U' 0x55 becomes 'u' 0x75). The
  // size test comes first, as bytes 4 to 7 are read here.
  if (path.size() >= UNC_LENGTH && (path[4] | 0x20) == 'u' && (path[5] | 0x20) == 'n' &&
      (path[6] | 0x20) == 'c' && path[7] == '\\') {
    unc = true;
    return UNC_LENGTH;
  }
  return LONG_LENGTH;
}

size_t part_end(const PLAT_STRING& path, size_t at) {
  while (at < path.size() && !is_sep(path[at], SYS_FORM::WINDOWS)) ++at;
  return at;
}

// "server\share" from at; named only when both parts are.
void share_root(const PLAT_STRING& path, size_t at, bool named, SYS_ROOT& root) {
  const size_t server_end = part_end(path, at);
  // For "\\srv" the server ends at the path's end, 5, and the share must begin there too: one
  // further would put the append below out of range.
  const size_t share_begin = server_end < path.size() ? server_end + 1 : server_end;
  // Set even when no name is given, so that such a path still counts as rooted: "\\srv" gets rest
  // 5 and an empty name.
  root.rest = part_end(path, share_begin);
  if (named && server_end > at && root.rest > share_begin) {
    root.name.assign("\\\\");
    root.name.append(path, at, server_end - at);
    root.name += '\\';
    root.name.append(path, share_begin, root.rest - share_begin);
  }
}

void windows_root(const PLAT_STRING& path, SYS_ROOT& root) {
  bool unc = false;
  const size_t prefix = long_prefix(path, unc);
  // The test on unc keeps a server part that looks like a drive from being taken for one.
  // "\\?\C:\x" has prefix 4, so the name is "C:" and rest is 6.
  if (!unc && is_drive_at(path, prefix)) {
    root.name.assign(path, prefix, 2);
    root.rest = prefix + 2;
  } else if (unc) {
    share_root(path, prefix, true, root);
  } else if (prefix > 0) {
    // Starts at 2 so that "?" is passed as the server and the next part as the share: in
    // "\\?\Volume{1}\x" rest lands on the separator before "x".
    share_root(path, 2, false, root);  // a long form of neither kind names no root here
  } else if (path.size() >= 2 && is_sep(path[0], SYS_FORM::WINDOWS) &&
             is_sep(path[1], SYS_FORM::WINDOWS)) {
    share_root(path, 2, true, root);
  }
}

// The next component of path at or after at: [begin, end), at moved past
// it; false at the end.
bool next_component(const PLAT_STRING& path, size_t& at, SYS_FORM form, size_t& begin,
                    size_t& end) {
  while (at < path.size() && is_sep(path[at], form)) ++at;
  // A run of separators was skipped as one, so an empty component is never reported, and
  // separators at the end of a path give false.
  begin = at;
  while (at < path.size() && !is_sep(path[at], form)) ++at;
  end = at;
  return end > begin;
}

bool same_part(const PLAT_STRING& a, size_t a_begin, size_t a_end, const PLAT_STRING& b,
               size_t b_begin, size_t b_end) {
  return os_same_name(a.data() + a_begin, a_end - a_begin, b.data() + b_begin, b_end - b_begin);
}

// path's components from at, joined by the form's separator.
PLAT_STRING components_from(const PLAT_STRING& path, size_t at, SYS_FORM form) {
  PLAT_STRING joined;
  size_t begin, end;
  while (next_component(path, at, form, begin, end)) {
    if (!joined.empty()) joined += separator(form);
    joined.append(path, begin, end - begin);
  }
  return joined;
}

// How many UTF-16 units the UTF-8 text takes: one for each lead byte, two
// for the lead of a four-byte sequence.
size_t utf16_length(const PLAT_STRING& text) {
  size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing. A two-byte character counts 1; a four-byte one
    // counts 1 here and 1 on the next line, its surrogate pair.
    if ((byte & 0xC0) != 0x80) ++units;
    if ((byte & 0xF8) == 0xF0) ++units;
  }
  return units;
}

// The longest path the classic API takes for a directory: MAX_PATH (260)
// less room for an 8.3 name.
const size_t CLASSIC_LIMIT = 248;

}  // namespace

SYS_ROOT sys_root(const PLAT_STRING& path, SYS_FORM form) {
  SYS_ROOT root;
  if (form == SYS_FORM::POSIX) {
    if (!path.empty() && path[0] == '/') {
      root.name.assign(1, '/');
      root.rest = 1;
    }
    root.length = root.rest;
    return root;
  }
  windows_root(path, root);
  // "C:\x" gets rest 2 and length 3, "C:x" has 2 for both. Without the test on rest, "\x", which
  // has no root of its own here, would get length 1 and no longer count as relative.
  if (root.rest > 0 && root.rest < path.size() && is_sep(path[root.rest], form)) {
    root.length = root.rest + 1;
  } else {
    root.length = root.rest;
  }
  return root;
}

size_t sys_root_length(const PLAT_STRING& path, SYS_FORM form) { return sys_root(path, form).length; }

int16_t sys_drive_of(const PLAT_STRING& root) {
  if (root.size() != 2 || !is_drive_at(root, 0)) return -1;
  // Clearing bit 0x20 makes the letter a capital: 'c' 0x63 becomes 'C' 0x43, less 'A' is 2.
  return static_cast<int16_t>((root[0] & ~0x20) - 'A');
}

bool sys_split_full(const PLAT_STRING& full, OS_PLACE& place, SYS_FORM form) {
  SYS_ROOT root = sys_root(full, form);
  if (root.name.empty()) return false;
  if (form == SYS_FORM::POSIX) {
    PLAT_STRING rel = full.substr(root.rest);
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    place = OS_PLACE{root.name, rel, false};
    return true;
  }
  // "C:\a//b\" becomes root "C:" and rel "a\b".
  place = OS_PLACE{root.name, components_from(full, root.rest, form), true};
  return true;
}

PLAT_STRING sys_path_of(const OS_PLACE& place, SYS_FORM form) {
  if (form == SYS_FORM::WINDOWS) {
    PLAT_STRING path = place.root;
    path += '\\';
    return path += place.rel;
  }
  if (place.rel.empty()) return place.root;
  if (place.root.empty()) return place.rel;
  PLAT_STRING path = place.root;
  // The root "/" already ends in its separator: "/" and "a" give "/a", "/mnt" and "a" give
  // "/mnt/a". back() needs the root not empty, which the return above ensures.
  if (path.back() != '/') path += '/';
  return path += place.rel;
}

bool sys_share_place(const char* name, OS_PLACE& place, PLAT_STRING& rest, SYS_FORM form) {
  // name[1] is read only once name[0] has proved a separator, so an empty name stops at its
  // terminator.
  if (form == SYS_FORM::POSIX || !is_sep(name[0], form) || !is_sep(name[1], form)) return false;
  const PLAT_STRING path(name);
  const SYS_ROOT root = sys_root(path, form);
  place = OS_PLACE{root.name, PLAT_STRING(), true};
  if (root.name.empty()) {
    rest.clear();
  } else {
    // rest keeps its leading separator: "\\srv\share\a" leaves "\a".
    rest.assign(path, root.rest, PLAT_STRING::npos);
  }
  return true;
}

bool sys_within(const PLAT_STRING& path, const PLAT_STRING& root, PLAT_STRING* below,
                SYS_FORM form) {
  const SYS_ROOT p = sys_root(path, form), r = sys_root(root, form);
  // Refused before any component is compared: an empty root, a root of a rooted form that names
  // none, a rooted path against a relative one, and two differing root names.
  if (root.empty() || (r.length > 0 && r.name.empty()) || (p.length > 0) != (r.length > 0) ||
      !same_part(p.name, 0, p.name.size(), r.name, 0, r.name.size())) {
    return false;
  }
  size_t at_path = p.rest, at_root = r.rest;
  size_t rb, re, pb, pe;
  // Whole components are compared, so "C:\ab" is not within "C:\a". at_path ends just past root's
  // last component, which is where below starts; below is written only on success.
  while (next_component(root, at_root, form, rb, re)) {
    if (!next_component(path, at_path, form, pb, pe) || !same_part(path, pb, pe, root, rb, re)) {
      return false;
    }
  }
  if (below) *below = components_from(path, at_path, form);
  return true;
}

PLAT_STRING sys_trimmed(const PLAT_STRING& path, SYS_FORM form) {
  const size_t root = sys_root_length(path, form);
  size_t end = path.size();
  while (end > root && is_sep(path[end - 1], form)) --end;
  return path.substr(0, end);
}

PLAT_STRING sys_entry_path(const PLAT_STRING& dir, const PLAT_STRING& name, SYS_FORM form) {
  if (name == ".") return dir;
  PLAT_STRING path = sys_trimmed(dir, form);
  if (name == "..") {
    // The last component is cut, then its separator: "C:\a\b" becomes "C:\a\" and then "C:\a". The
    // bound at the root's length leaves "C:\" as its own parent.
    const size_t root = sys_root_length(path, form);
    while (path.size() > root && !is_sep(path.back(), form)) path.pop_back();
    return sys_trimmed(path, form);
  }
  // After trimming only a root can still end in a separator, so "C:\" gives "C:\x" undoubled. An
  // empty dir gets none, since a leading one would root the name.
  if (!path.empty() && !is_sep(path.back(), form)) path += separator(form);
  return path += name;
}

PLAT_STRING sys_short_form(const PLAT_STRING& path, SYS_FORM form) {
  bool unc = false;
  const size_t prefix = form == SYS_FORM::WINDOWS ? long_prefix(path, unc) : 0;
  if (unc) return "\\\\" + path.substr(prefix);
  return path.substr(prefix);
}

PLAT_STRING sys_api_form(const PLAT_STRING& path, SYS_FORM form) {
  bool unc = false;
  // A path of 247 units stays as it is, one of 248 gets the prefix; one that has a prefix already
  // never gets a second.
  if (form == SYS_FORM::POSIX || utf16_length(path) < CLASSIC_LIMIT ||
      long_prefix(path, unc) > 0) {
    return path;
  }
  // The share's two backslashes give way to the prefix: "\\srv\share\x" becomes
  // "\\?\UNC\srv\share\x".
  if (path.compare(0, 2, "\\\\") == 0) return "\\\\?\\UNC\\" + path.substr(2);
  return LONG_PREFIX + path;
}
