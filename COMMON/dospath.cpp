// DOS names' own rules, the same on every system; what differs between
// systems (separators, case, how a directory is listed) comes from os.h.
#include "dospath.h"

#include <cerrno>
#include <cstring>

#include "sysname.h"

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The first entry of dir's listing in byte order that matches comp whatever
// its ASCII case.
OS_LOOKUP first_match(const PLAT_STRING& dir, const PLAT_STRING& comp, PLAT_STRING& found) {
  void* listing = nullptr;
  const int error = os_list_open(dir, &listing);
  if (error != 0) {
    return error == ENOENT || error == ENOTDIR ? OS_LOOKUP::MISSING : OS_LOOKUP::UNKNOWN;
  }
  bool any = false;
  const char* name;
  try {
    while ((errno = 0, name = os_list_next(listing)) != nullptr) {
      if (dos_iequal(comp, name) && (!any || found.compare(name) > 0)) {
        found = name;
        any = true;
      }
    }
  } catch (...) {
    os_list_close(listing);
    throw;
  }
  const bool listed = errno == 0;
  os_list_close(listing);
  if (any) return OS_LOOKUP::FOUND;
  return listed ? OS_LOOKUP::MISSING : OS_LOOKUP::UNKNOWN;
}

// The first match of a listing, held in place: a visit must not allocate,
// since nothing may leave the listing open. A name matches only one of
// comp's length, which comp's buffer therefore holds.
struct FIRST_MATCH {
  const PLAT_STRING* comp;
  char found[1024];
  bool any;
};

void take_match(void* context, const char* name) {
  FIRST_MATCH& m = *static_cast<FIRST_MATCH*>(context);
  if (m.comp->size() < sizeof m.found && dos_iequal(*m.comp, name) &&
      (!m.any || strcmp(m.found, name) > 0)) {
    memcpy(m.found, name, m.comp->size() + 1);
    m.any = true;
  }
}

}  // namespace

bool dos_is_drive_prefix(const char* name) {
  const char c = dos_lower(name[0]);
  return c >= 'a' && c <= 'z' && name[1] == ':';
}

int16_t dos_drive_of(char letter) { return static_cast<int16_t>(dos_lower(letter) - 'a'); }

void dos_take_parent(PLAT_STRING& rel) {
  const size_t last = rel.rfind(OS_SEPARATOR);
  rel.erase(last == PLAT_STRING::npos ? 0 : last);
}

void dos_step(PLAT_STRING& rel, const PLAT_STRING& comp) {
  if (comp == ".") return;
  if (comp == "..") {
    dos_take_parent(rel);
    return;
  }
  if (!rel.empty()) rel += OS_SEPARATOR;
  rel += comp;
}

// Of all spellings that differ only in ASCII case the upper-case one comes
// first in byte order, so when it is there it is the first match, found
// without a listing, which in a large folder costs far more than a look
// at one name. Where the system finds every spelling, os_as_spelt never
// answers MISSING and no listing is looked through.
OS_LOOKUP dos_spelling(const PLAT_STRING& dir, PLAT_STRING& comp) {
  const OS_LOOKUP as_spelt = os_as_spelt(dir, comp);
  if (as_spelt != OS_LOOKUP::MISSING) return as_spelt;
  PLAT_STRING upper(comp);
  for (char& c : upper) c = ascii_upper(c);
  if (upper != comp && os_as_spelt(dir, upper) == OS_LOOKUP::FOUND) {
    comp.swap(upper);
    return OS_LOOKUP::FOUND;
  }
  PLAT_STRING found;
  const OS_LOOKUP listed = first_match(dir, comp, found);
  if (listed == OS_LOOKUP::FOUND) comp.swap(found);
  return listed;
}

bool dos_walk(OS_PLACE& place, const PLAT_STRING& path) {
  bool found = true;
  dos_each_component(path, [&](const PLAT_STRING& comp) {
    PLAT_STRING spelt = comp;
    if (comp != ".." && dos_spelling(sys_path_of(place), spelt) != OS_LOOKUP::FOUND) {
      return found = false;
    }
    dos_step(place.rel, spelt);
    return true;
  });
  return found;
}

// Where the system finds names whatever their case, the entry found is
// asked its spelling on disk, which the name then takes, and a name it does
// not find is spelt no other way either.
OS_LOOKUP dos_spelling_at(const OS_DIR& dir, PLAT_STRING& comp, OS_ENTRY& entry) {
  if (!os_entry_at(dir, comp, entry)) return OS_LOOKUP::UNKNOWN;
  if (entry.kind != OS_KIND::MISSING) {
    if (OS_FOLDS_CASE) os_disk_spelling_at(dir, comp);
    return OS_LOOKUP::FOUND;
  }
  if (OS_FOLDS_CASE) return OS_LOOKUP::MISSING;
  PLAT_STRING upper(comp);
  for (char& c : upper) c = ascii_upper(c);
  if (upper != comp && os_entry_at(dir, upper, entry) && entry.kind != OS_KIND::MISSING) {
    comp.swap(upper);
    return OS_LOOKUP::FOUND;
  }
  FIRST_MATCH match{&comp, {}, false};
  // A listing that fails leaves the name unresolved, as in dos_spelling.
  if (!os_each_name(dir, "", take_match, &match)) return OS_LOOKUP::UNKNOWN;
  if (!match.any) return OS_LOOKUP::MISSING;
  PLAT_STRING found(match.found);
  if (!os_entry_at(dir, found, entry) || entry.kind == OS_KIND::MISSING) return OS_LOOKUP::MISSING;
  comp.swap(found);
  return OS_LOOKUP::FOUND;
}
