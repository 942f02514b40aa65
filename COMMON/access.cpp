/*
 * Keeps access entries in an array that moves from in-place storage to the heap as it grows, and
 * applies the access rules to them. The two queries only read a list; the other rules edit the
 * caller's list in place. One test of who counts as the owner's side decides both what is reported
 * as others' write and what narrowing strips.
 */
#include "access.h"

#include <cstring>

ACCESS_ENTRIES& ACCESS_ENTRIES::operator=(const ACCESS_ENTRIES& other) {
  if (this == &other) return *this;
  clear();
  for (const ACCESS_ENTRY& e : other) push_back(e);
  return *this;
}

ACCESS_ENTRIES::~ACCESS_ENTRIES() {
  if (at != place) PLAT_ALLOCATOR<ACCESS_ENTRY>().deallocate(at, room);
}

void ACCESS_ENTRIES::insert(size_t where, const ACCESS_ENTRY& e) {
  // Room doubles, 4 to 8 to 16. The new block is allocated before anything changes, so a throw
  // leaves the list intact.
  if (count == room) {
    ACCESS_ENTRY* more = PLAT_ALLOCATOR<ACCESS_ENTRY>().allocate(room * 2);
    memcpy(static_cast<void*>(more), at, count * sizeof *at);
    if (at != place) PLAT_ALLOCATOR<ACCESS_ENTRY>().deallocate(at, room);
    at = more;
    room *= 2;
  }
  memmove(static_cast<void*>(at + where + 1), at + where, (count - where) * sizeof *at);
  at[where] = e;
  ++count;
}

void ACCESS_ENTRIES::erase(size_t where) {
  // where must be below count, or the unsigned length wraps.
  memmove(static_cast<void*>(at + where), at + where + 1, (count - where - 1) * sizeof *at);
  --count;
}

bool access_owner_side(ACCESS_FOR whom) {
  return whom == ACCESS_FOR::OWNER || whom == ACCESS_FOR::CREATOR || whom == ACCESS_FOR::ADMINS;
}

bool access_others_write(const ACCESS_LIST& list) {
  if (!list.present) return true;
  for (const ACCESS_ENTRY& e : list.entries) {
    if (e.does == ACCESS_DOES::GRANT && !e.inherit_only && e.writes && !access_owner_side(e.whom)) {
      return true;
    }
  }
  return false;
}

bool access_is_own(const ACCESS_LIST& list) {
  if (!list.present || list.is_protected) return true;
  for (const ACCESS_ENTRY& e : list.entries) {
    if (!e.inherited) return true;
  }
  return false;
}

namespace {

ACCESS_ENTRY all_for(ACCESS_FOR whom) {
  ACCESS_ENTRY e;
  e.does = ACCESS_DOES::GRANT;
  e.whom = whom;
  e.reads = e.writes = e.runs = true;
  return e;
}

}  // namespace

void access_narrow(ACCESS_LIST& list) {
  if (!list.present) {
    list.present = true;
    list.entries.clear();
    list.entries.push_back(all_for(ACCESS_FOR::EVERYONE));
    list.entries.push_back(all_for(ACCESS_FOR::OWNER));
  }
  ACCESS_ENTRIES& entries = list.entries;
  // Runs backwards so that an erase shifts only entries already visited.
  for (size_t i = entries.size(); i-- > 0;) {
    ACCESS_ENTRY& e = entries[i];
    if (e.does != ACCESS_DOES::GRANT || access_owner_side(e.whom)) continue;
    e.writes = false;
    if (!e.reads && !e.runs) entries.erase(i);
  }
}

void access_give_owner_all(ACCESS_LIST& list) {
  // With an own deny, an inherited deny and a grant, the new entry lands at index 1.
  size_t at = 0;
  while (at < list.entries.size() && list.entries[at].does == ACCESS_DOES::DENY &&
         !list.entries[at].inherited) {
    ++at;
  }
  ACCESS_ENTRY all = all_for(ACCESS_FOR::OWNER);
  all.passed_on = true;
  list.entries.insert(at, all);
}

void access_like(ACCESS_LIST& list, bool same_owner) {
  // Narrowing comes first: for a missing list it clears the entries, which would drop an owner's
  // entry added earlier.
  access_narrow(list);
  if (!same_owner) access_give_owner_all(list);
}

void access_writers_only(ACCESS_LIST& list) {
  for (ACCESS_ENTRY& e : list.entries) {
    // Entries without write stay in the list, with no rights left.
    e.reads = e.writes;
    e.runs = false;
  }
}
