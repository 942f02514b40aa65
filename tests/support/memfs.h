// Test support: a file system held in memory behind the POSIX layer's table
// of calls (platform_posix.h), so that a whole run of the tool can go on a
// game that never touches the disk. While a MEM_FS lives, every call of the
// table that names a path or a descriptor of its own goes to it: folders and
// regular files with their bytes, permission bits checked as Linux checks
// them for the running user (who owns every file), renames, removals and
// listings. There are no links, devices, extended attributes or locks held
// by others; what it lacks fails cleanly (a link is EPERM, an attribute
// ENODATA, a terminal call ENOTTY). Descriptors it does not know (standard
// input and output among them) go on to the calls it replaced. One at a time.
#ifndef TEST_MEMFS_H
#define TEST_MEMFS_H

#include <string>

#include "tree.h"

class MEM_FS {
 public:
  MEM_FS();   // an empty root, the working folder at it; the table taken over
  ~MEM_FS();  // the table put back
  MEM_FS(const MEM_FS&) = delete;
  MEM_FS& operator=(const MEM_FS&) = delete;

  // Nothing but an empty root again, the working folder at it; descriptors
  // still open are forgotten (their numbers are never given again).
  void clear();
  // A folder at an absolute path, its missing parents made too.
  void make_dir(const std::string& path, unsigned mode = 0755);
  // A regular file at an absolute path, its missing parents made as folders.
  void put_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);
  bool change_dir(const std::string& path);

  // What lies under an absolute path, as snapshot_tree gives a disk's.
  TREE tree(const std::string& path) const;
  // The bytes of a file; false when no regular file is there.
  bool file(const std::string& path, std::string& bytes) const;
  int open_descriptors() const;
};

#endif
