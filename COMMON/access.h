// Who may do what to a file or folder, as one view of an access list over
// both systems' records (a Windows DACL, a POSIX access ACL, a file's mode),
// and the rules the layer applies to it: whether anyone but the owner's side
// may write, narrowing write to that side, giving a copy's owner everything,
// and a lock's access for exactly the writers of its directory. Each
// system's file reads its record into the view and writes a view back; the
// rules never see a system's bits. A rule that adds an entry throws
// std::bad_alloc where memory runs out.
#ifndef ACCESS_H
#define ACCESS_H

#include <cstddef>
#include <cstdint>

#include "platform.h"

// What an entry does. Kinds of entry a rule need not tell apart (audits,
// alarms, the denying kinds beside the plain one) are OTHER.
enum class ACCESS_DOES : uint8_t { GRANT, DENY, OTHER };

// For whom: the owner's side (the owner itself or what stands for whoever
// owns, the owner-to-be of what is made inside, the administrators and the
// system), someone else named, everyone, or nobody named (an entry whose
// trustee lies elsewhere, the bound of a POSIX ACL's mask).
enum class ACCESS_FOR : uint8_t { OWNER, CREATOR, ADMINS, SOMEONE, EVERYONE, NOBODY };

struct ACCESS_ENTRY {
  ACCESS_DOES does = ACCESS_DOES::GRANT;
  ACCESS_FOR whom = ACCESS_FOR::NOBODY;
  bool inherited = false;     // came from the parent folder
  bool inherit_only = false;  // applies to what is made inside, not to this entry
  bool passed_on = false;     // given to what is made inside
  bool reads = false;         // reading or any right but writing and running
  bool writes = false;        // writing, removing, or changing who may
  bool runs = false;          // running a file, passing through a folder
  // Its place in the record read; -1 for an entry a rule made, written
  // with the rights and flags above alone.
  int32_t source = -1;
};

// The entries of a list: a mode's few in place, without an allocation, as
// a file's mode is asked on every save; more (a DACL, an ACL) on the heap.
// Growing throws std::bad_alloc where memory runs out.
class ACCESS_ENTRIES {
 public:
  ACCESS_ENTRIES() = default;
  ACCESS_ENTRIES(const ACCESS_ENTRIES& other) { *this = other; }
  ACCESS_ENTRIES& operator=(const ACCESS_ENTRIES& other);
  ~ACCESS_ENTRIES();
  size_t size() const { return count; }
  ACCESS_ENTRY* begin() { return at; }
  ACCESS_ENTRY* end() { return at + count; }
  const ACCESS_ENTRY* begin() const { return at; }
  const ACCESS_ENTRY* end() const { return at + count; }
  ACCESS_ENTRY& operator[](size_t i) { return at[i]; }
  const ACCESS_ENTRY& operator[](size_t i) const { return at[i]; }
  ACCESS_ENTRY& back() { return at[count - 1]; }
  void clear() { count = 0; }
  void insert(size_t where, const ACCESS_ENTRY& e);
  void push_back(const ACCESS_ENTRY& e) {
    if (count == room) return insert(count, e);
    at[count++] = e;
  }
  void erase(size_t where);

 private:
  static const size_t IN_PLACE = 4;
  ACCESS_ENTRY place[IN_PLACE];
  ACCESS_ENTRY* at = place;
  size_t count = 0, room = IN_PLACE;
};

struct ACCESS_LIST {
  bool present = true;        // no list at all lets everyone do anything
  bool is_protected = false;  // takes nothing from its parent folder
  ACCESS_ENTRIES entries;
};

// Whether the entry stands for the owner's side.
bool access_owner_side(ACCESS_FOR whom);
// Whether anyone but the owner's side may write: a granting entry that
// applies to the entry itself.
bool access_others_write(const ACCESS_LIST& list);
// Whether the list holds anything of the entry's own: protected, missing,
// or with an entry not inherited. One all inherited is left to inheritance.
bool access_is_own(const ACCESS_LIST& list);
// Takes write from every granting entry not of the owner's side, the ones
// passed on too; an entry left with nothing goes. No list becomes one that
// lets everyone and the owner do anything, before it is narrowed.
void access_narrow(ACCESS_LIST& list);
// An entry that gives the owner everything, on the folder and what is made
// in it, after the denying entries of the list's own at its head (as
// Windows orders them).
void access_give_owner_all(ACCESS_LIST& list);
// A copy's access from the list of the entry it copies: write narrowed to
// the owner's side, and everything for an owner who is not the original's
// (on a system of modes the owner's rights pass to whoever owns).
void access_like(ACCESS_LIST& list, bool same_owner);
// Read and write for exactly those who may write, the mask too, and nothing
// else: a lock any writer of its directory may take over.
void access_writers_only(ACCESS_LIST& list);

#endif
