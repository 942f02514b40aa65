// Walking to a file one component at a time, holding each directory open,
// so that no link leads a save or a read where it was not meant to go. Part
// of the platform layer, over the primitives of os.h.
#ifndef WALK_H
#define WALK_H

#include <utility>
#include <vector>

#include "os.h"

// A directory closed when it goes, also when an allocation fails midway.
class HELD_DIR {
 public:
  HELD_DIR() = default;
  ~HELD_DIR() { os_close_dir(dir_); }
  HELD_DIR(const HELD_DIR&) = delete;
  HELD_DIR& operator=(const HELD_DIR&) = delete;
  OS_DIR& get() { return dir_; }
  const OS_DIR& get() const { return dir_; }
  bool ok() const { return dir_.handle != -1; }
  void take(OS_DIR& from) {
    os_close_dir(dir_);
    dir_.handle = std::exchange(from.handle, -1);
    dir_.path.swap(from.path);
  }
  void give(OS_DIR& to) {
    to.handle = std::exchange(dir_.handle, -1);
    to.path.swap(dir_.path);
  }

 private:
  OS_DIR dir_;
};

// A file closed when it goes.
class HELD_FILE {
 public:
  explicit HELD_FILE(intptr_t file = -1) : file_(file) {}
  ~HELD_FILE() {
    if (file_ != -1) os_close(file_);
  }
  HELD_FILE(const HELD_FILE&) = delete;
  HELD_FILE& operator=(const HELD_FILE&) = delete;
  intptr_t& get() { return file_; }
  intptr_t get() const { return file_; }
  intptr_t release() { return std::exchange(file_, -1); }
  void reset() {
    if (file_ != -1) os_close(file_);
    file_ = -1;
  }

 private:
  intptr_t file_;
};

// Which links a walk follows: only those of the user running the program or
// of root and the administrators (as Linux's protected_symlinks does in
// shared directories); on a CD, besides, only those that stay within the
// drive's folder, and ".." never climbs above that folder.
enum class WALK_LINKS { OWNED, INSIDE };

// Walks path (a path of this system) to its last component, each name
// found by the spelling rule in the directory held before it: dir is then
// that component's directory, held open, and base its name (which may not
// exist, and is never a link; "." when the path ends in a directory).
// linked, when given, tells whether the last component was a link.
bool walk_path(const PLAT_STRING& path, OS_DIR& dir, PLAT_STRING& base, bool* linked = nullptr);
// One component comp walked from from, a directory the caller holds: comp
// becomes its spelling as found, a link is followed as walk_path follows
// one. With folder, dir is comp's own directory (base "."); else comp's
// directory and base its name. dir is left closed when it is from itself.
bool walk_step(const OS_DIR& from, PLAT_STRING& comp, bool folder, OS_DIR& dir,
               PLAT_STRING& base);
// The same below root, a folder the user named (the drive's), held open by
// the caller as root_dir: below is the part of the path under it, no link
// leads out of it, and each name is found by the spelling rule in the
// directory held before it.
bool walk_inside(const OS_DIR& root_dir, const PLAT_STRING& root, const PLAT_STRING& below,
                 OS_DIR& dir, PLAT_STRING& base, bool* linked = nullptr);

#endif
