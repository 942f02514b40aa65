// Walking to a file: each component looked up in the directory held open
// before it, never letting the system follow a link by itself, so that a
// link is followed only as the walk's rule allows and a directory on the way
// renamed meanwhile cannot lead the walk elsewhere.
#include "walk.h"

#include <cerrno>
#include <new>

#include "dospath.h"
#include "sysname.h"

namespace {

const int MAX_LINKS = 40;  // as Linux allows on one path

// The directories a walk has entered, each held open, so that ".." goes
// back to the one it came from whatever is renamed meanwhile.
class DIR_STACK {
 public:
  ~DIR_STACK() {
    while (!dirs_.empty()) pop();
  }
  // Takes dir over; false (nothing held) when it is not open.
  bool push(OS_DIR& dir) {
    if (dir.handle == -1) return false;
    try {
      dirs_.emplace_back();
    } catch (...) {
      os_close_dir(dir);
      throw;
    }
    dirs_.back().handle = std::exchange(dir.handle, -1);
    dirs_.back().path.swap(dir.path);
    return true;
  }
  // The walk's first directory, held by the caller and never closed here.
  bool push_borrowed(const OS_DIR& dir) {
    if (dir.handle == -1 || !dirs_.empty()) return false;
    dirs_.emplace_back();
    dirs_.back().path = dir.path;
    dirs_.back().handle = dir.handle;
    borrowed_ = true;
    return true;
  }
  void pop() {
    if (borrowed_ && dirs_.size() == 1) {
      dirs_.back().handle = -1;
      borrowed_ = false;
    }
    os_close_dir(dirs_.back());
    dirs_.pop_back();
  }
  const OS_DIR& top() const { return dirs_.back(); }
  size_t depth() const { return dirs_.size() - 1; }
  // The top directory handed over; one borrowed is opened again for it,
  // unless lend says the caller takes the start itself (to is then closed).
  bool give_top(OS_DIR& to, bool lend = false) {
    if (borrowed_ && dirs_.size() == 1 && lend) {
      to.handle = -1;
      to.path.clear();
      return true;
    }
    if (borrowed_ && dirs_.size() == 1) {
      PLAT_STRING path(dirs_.back().path);
      if (!os_open_dir_at(dirs_.back(), ".", to)) return false;
      to.path.swap(path);
      return true;
    }
    to.handle = std::exchange(dirs_.back().handle, -1);
    to.path.swap(dirs_.back().path);
    dirs_.pop_back();
    return true;
  }

 private:
  std::vector<OS_DIR, PLAT_ALLOCATOR<OS_DIR>> dirs_;
  bool borrowed_ = false;
};

// The first component of rest, taken off it with its separators.
PLAT_STRING take_component(PLAT_STRING& rest) {
  size_t begin = 0;
  while (begin < rest.size() && os_is_separator(rest[begin])) ++begin;
  size_t end = begin;
  while (end < rest.size() && !os_is_separator(rest[end])) ++end;
  PLAT_STRING comp = rest.substr(begin, end - begin);
  rest.erase(0, end);
  return comp;
}

bool only_separators(const PLAT_STRING& rest) {
  for (char c : rest) {
    if (!os_is_separator(c)) return false;
  }
  return true;
}

bool refuse() {
  errno = EACCES;
  return false;
}

struct WALK {
  WALK_LINKS rule;
  const PLAT_STRING* root;  // the folder an INSIDE walk stays in
  DIR_STACK dirs;
  int links = 0;
  bool last_linked = false;
  bool spell = false;  // each name found by the spelling rule, in its directory
  bool lend = false;   // a walk that ends in its borrowed start hands no handle
  PLAT_STRING* spelt = nullptr;  // the first name as the spelling rule found it
};

// comp in the walk's directory: e what stands there, comp as found.
bool look_up(WALK& w, PLAT_STRING& comp, OS_ENTRY& e) {
  if (!w.spell) return os_entry_at(w.dirs.top(), comp, e);
  if (dos_spelling_at(w.dirs.top(), comp, e) == OS_LOOKUP::UNKNOWN) return false;
  if (w.spelt && w.links == 0) {
    *w.spelt = comp;
    w.spelt = nullptr;
  }
  return true;
}

// Where a link leads, spliced into the rest of the walk: a relative target
// goes on from the link's directory, an absolute one from its root (for an
// INSIDE walk, only one that lies within the walk's folder).
bool follow(WALK& w, const PLAT_STRING& comp, PLAT_STRING& rest, bool last) {
  OS_OWNER owner;
  PLAT_STRING target;
  if (++w.links > MAX_LINKS || !os_read_link(w.dirs.top(), comp, owner, target) || target.empty()) {
    return refuse();
  }
  if (owner == OS_OWNER::OTHER) return refuse();
  const size_t skip = sys_root_length(target);
  if (skip > 0) {
    PLAT_STRING below;
    if (w.rule == WALK_LINKS::INSIDE) {
      if (!sys_within(target, *w.root, &below)) return refuse();
      while (w.dirs.depth() > 0) w.dirs.pop();
    } else {
      OS_DIR root;
      if (!os_open_start(target, root)) return false;
      while (w.dirs.depth() > 0) w.dirs.pop();
      w.dirs.pop();
      w.dirs.push(root);
      below = target.substr(skip);
    }
    target.swap(below);
  }
  rest = last ? target : target + OS_SEPARATOR + rest;
  return true;
}

bool go_up(WALK& w) {
  if (w.dirs.depth() > 0) {
    w.dirs.pop();
  } else if (w.rule == WALK_LINKS::OWNED) {
    OS_DIR up;
    if (!os_open_dir_at(w.dirs.top(), "..", up)) return false;
    w.dirs.pop();
    w.dirs.push(up);
  }
  return true;
}

// Walks rest from the directory at the bottom of w's stack.
bool walk(WALK& w, PLAT_STRING& rest, OS_DIR& dir, PLAT_STRING& base) {
  for (;;) {
    PLAT_STRING comp = take_component(rest);
    const bool last = only_separators(rest);
    if (comp.empty()) comp = ".";
    if (!last && comp == ".") continue;
    if (!last && comp == "..") {
      if (!go_up(w)) return false;
      continue;
    }
    OS_ENTRY e;
    if (comp != "." && !look_up(w, comp, e)) return false;
    if (comp != "." && e.kind == OS_KIND::LINK) {
      if (!follow(w, comp, rest, last)) return false;
      w.last_linked = w.last_linked || last;
      continue;
    }
    if (last) {
      base.swap(comp);
      return w.dirs.give_top(dir, w.lend);
    }
    OS_DIR next;
    if (e.kind == OS_KIND::MISSING) errno = ENOENT;
    if (e.kind != OS_KIND::DIRECTORY || !os_open_dir_at(w.dirs.top(), comp, next)) return false;
    w.dirs.push(next);
  }
}

}  // namespace

bool walk_path(const PLAT_STRING& path, OS_DIR& dir, PLAT_STRING& base, bool* linked) {
  const PLAT_STRING rest = path.substr(sys_root_length(path));
  OS_DIR start;
  if (!os_open_start(path, start)) return false;
  HELD_DIR held;
  held.take(start);  // closed should the copy below fail
  PLAT_STRING left = rest;
  OS_DIR begin;
  held.give(begin);
  WALK w{WALK_LINKS::OWNED, nullptr, {}, 0};
  w.spell = true;
  const bool walked = w.dirs.push(begin) && walk(w, left, dir, base);
  if (linked) *linked = w.last_linked;
  return walked;
}

bool walk_step(const OS_DIR& from, PLAT_STRING& comp, bool folder, OS_DIR& dir,
               PLAT_STRING& base) {
  PLAT_STRING rest = comp;
  if (folder) rest += OS_SEPARATOR, rest += '.';
  WALK w{WALK_LINKS::OWNED, nullptr, {}, 0};
  w.spell = true;
  w.lend = !folder;
  w.spelt = &comp;
  return w.dirs.push_borrowed(from) && walk(w, rest, dir, base);
}

bool walk_inside(const OS_DIR& root_dir, const PLAT_STRING& root, const PLAT_STRING& below,
                 OS_DIR& dir, PLAT_STRING& base, bool* linked) {
  PLAT_STRING rest = below;
  WALK w{WALK_LINKS::INSIDE, &root, {}, 0};
  w.spell = true;
  if (!w.dirs.push_borrowed(root_dir)) return false;
  const bool walked = walk(w, rest, dir, base);
  if (linked) *linked = w.last_linked;
  return walked;
}
