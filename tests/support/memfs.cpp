/*
 * Replaces the entries of plat_calls with functions working on a tree of folders and files kept in
 * memory, so that code calling through that table runs without touching the disk. A path is
 * resolved in the tree from its root, its current folder or an open folder there. A descriptor of
 * the process is passed on to the table's prior entry in most calls, told apart by its number
 * alone. Internal lookups return an errno value or 0, which the calls turn into -1 and errno. All
 * state hangs from one global pointer, so a single MEM_FS can live at a time.
 */
#include "memfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform_posix.h"

namespace {

// A node lives as long as something refers to it: its folder's entry, an open descriptor, a
// listing or the current folder. So a file removed while open can still be read and written until
// its last close.
struct NODE : std::enable_shared_from_this<NODE> {
  bool dir = false;
  bool linked = true;  // still under a name
  unsigned mode = 0;   // permission bits
  unsigned uid = 0, gid = 0;
  uint64_t ino = 0;
  std::string data;
  // The transparent comparison lets step look a name up by string_view without building a string,
  // and the map's order makes listings come out sorted by name.
  std::map<std::string, std::shared_ptr<NODE>, std::less<>> entries;
  // A plain pointer, since a shared one would form a cycle with entries and keep the tree from
  // being freed.
  NODE* parent = nullptr;  // a folder's; the root's is itself, a removed one's null
  struct timespec changed = {};
};
using NODE_PTR = std::shared_ptr<NODE>;

struct OPEN {
  NODE_PTR node;
  int flags = 0;  // the access mode, O_PATH, O_APPEND, O_NONBLOCK
  bool cloexec = false;
  // For a file the byte offset of the next read or write; for a folder, once getdents has run, the
  // index of the next name in listed.
  int64_t at = 0;
  std::vector<std::string> listed;  // a folder's names, taken at the first getdents
  bool listing = false;
};

// What m_opendir and m_fdopendir hand out in place of a system DIR. The names are a snapshot, so
// changes to the folder during the walk do not disturb it; entry is what readdir returns a pointer
// to, overwritten by the next call on the same listing.
struct LISTING {
  int fd;
  std::vector<std::pair<std::string, NODE_PTR>> names;
  size_t next = 0;
  struct dirent entry;
};

// The descriptors of the file system start far above any the process has.
const int FIRST_FD = 1 << 20;

struct STATE {
  // The table as it stood before, used both to forward calls on the process's own descriptors and
  // to restore it at the end.
  PLAT_CALLS prior;
  NODE_PTR root, cwd;
  std::map<int, OPEN> open;
  std::set<LISTING*> listings;
  // Only ever goes up, so a closed number is not handed out again and a stale use of it gives
  // EBADF instead of reaching another file.
  int next_fd = FIRST_FD;
  uint64_t next_ino = 1;
  unsigned uid = 0, gid = 0, umask = 022;
};
STATE* fs = nullptr;

int fail(int error) {
  errno = error;
  return -1;
}

struct timespec now() {
  struct timespec t = {};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Takes the mode as given: the umask is applied by the calls that need it, so that files set up by
// a test get exactly their bits. Only folders are given a parent.
NODE_PTR new_node(bool dir, unsigned mode, NODE* parent) {
  auto n = std::make_shared<NODE>();
  n->dir = dir;
  n->mode = mode & 07777;
  n->uid = fs->uid;
  n->gid = fs->gid;
  n->ino = fs->next_ino++;
  n->parent = parent;
  n->changed = now();
  return n;
}

// Linux's permission check for the running user: root reads and writes
// anything and searches any folder.
bool may(const NODE& n, unsigned bit) {
  // bit is 4 for read, 2 for write and 1 for search. Root is refused only the execution of a file
  // that has no execute bit at all.
  if (fs->uid == 0) return bit != 1 || n.dir || (n.mode & 0111) != 0;
  const unsigned shift = n.uid == fs->uid ? 6 : 0;
  // With mode 0644 the owner asking to write tests 0644 >> 6 = 6 against 2 and passes; another
  // user tests the low digit 4 against 2 and is refused.
  return ((n.mode >> shift) & bit) != 0;
}

// The pointer stays valid while other descriptors come and go, because map elements do not move,
// but not past the close of fd itself.
OPEN* open_of(int fd) {
  auto it = fs->open.find(fd);
  return it == fs->open.end() ? nullptr : &it->second;
}
// Tests the range, not whether fd is open: a closed number from this range still belongs here and
// must fail here, not be passed to the system.
bool ours(int fd) { return fd >= FIRST_FD; }

// A path looked up from a folder: the folder of its last component, that
// component's name, and what it names (null when nothing is there).
struct FOUND {
  NODE_PTR dir;
  std::string name;
  NODE_PTR node;
  bool slash = false;  // the path ended with "/"
};

int start_of(int at, const char* path, NODE_PTR& start) {
  // An absolute path does not look at the folder descriptor, so even an invalid one does no harm
  // there.
  if (path[0] == '/') {
    start = fs->root;
  } else if (at == AT_FDCWD) {
    start = fs->cwd;
  } else if (!ours(at)) {
    return EBADF;
  } else {
    const OPEN* o = open_of(at);
    if (!o) return EBADF;
    if (!o->node->dir) return ENOTDIR;
    start = o->node;
  }
  return 0;
}

NODE_PTR step(const NODE_PTR& dir, std::string_view name) {
  if (name == ".") return dir;
  // The root is its own parent, so ".." stays there; a removed folder has none, and ".." finds
  // nothing.
  if (name == "..") return dir->parent ? dir->parent->shared_from_this() : nullptr;
  auto it = dir->entries.find(name);
  return it == dir->entries.end() ? nullptr : it->second;
}

// The next component of a path from at on, its slashes skipped; empty at the end.
std::string_view component(const char*& at) {
  while (*at == '/') ++at;
  const char* start = at;
  while (*at && *at != '/') ++at;
  return std::string_view(start, static_cast<size_t>(at - start));
}

// Returns 0 also when only the last component is missing, leaving node null, so that callers which
// create something get the folder and the name to use. A missing folder on the way is ENOENT, a
// file in a folder's place ENOTDIR.
int find(int at, const char* path, FOUND& out) {
  if (!path || !*path) return ENOENT;
  NODE_PTR dir;
  if (const int e = start_of(at, path, dir)) return e;
  out.slash = path[strlen(path) - 1] == '/';
  const char* p = path;
  std::string_view name = component(p);
  // Named "." so that calls which remove or rename refuse the root through special.
  if (name.empty()) {  // "/" itself
    out.dir = dir;
    out.name = ".";
    out.node = dir;
    return 0;
  }
  // Runs one component ahead, so that the last is left in name and not entered: for "a/b/c" it
  // steps into a, then b, and ends with name "c".
  for (std::string_view next = component(p); !next.empty(); next = component(p)) {
    if (!may(*dir, 1)) return EACCES;
    NODE_PTR node = step(dir, name);
    if (!node) return ENOENT;
    if (!node->dir) return ENOTDIR;
    dir = std::move(node);
    name = next;
  }
  if (!may(*dir, 1)) return EACCES;
  out.dir = dir;
  out.name = name;
  out.node = step(dir, name);
  if (out.node && out.slash && !out.node->dir) return ENOTDIR;
  return 0;
}

// These two are answered by step and are not keys of entries, so renaming or removing under them
// would have no entry to act on.
bool special(const std::string& name) { return name == "." || name == ".."; }

void fill(const NODE& n, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_dev = 0x6d656d;
  st->st_ino = n.ino;
  st->st_mode = (n.dir ? S_IFDIR : S_IFREG) | n.mode;
  // A file still open after its name has gone reports no links, as on a real system.
  st->st_nlink = n.dir ? 2 : n.linked ? 1 : 0;
  st->st_uid = n.uid;
  st->st_gid = n.gid;
  st->st_size = n.dir ? 4096 : static_cast<off_t>(n.data.size());
  st->st_blksize = 4096;
  // Counted in units of 512 bytes, rounded up: a file of 1 byte has 1 block, one of 513 bytes has
  // 2.
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = st->st_mtim = st->st_ctim = n.changed;
}

int add_fd(NODE_PTR node, int flags) {
  OPEN o;
  o.node = std::move(node);
  // Flags that matter only while opening, such as O_CREAT and O_TRUNC, are dropped, so F_GETFL
  // does not report them.
  o.flags = flags & (O_ACCMODE | O_PATH | O_APPEND | O_NONBLOCK);
  o.cloexec = (flags & O_CLOEXEC) != 0;
  const int fd = fs->next_fd++;
  fs->open.emplace(fd, std::move(o));
  return fd;
}

int m_openat(int at, const char* path, int flags, unsigned mode) {
  FOUND f;
  if (const int e = find(at, path, f)) return fail(e);
  const int access = flags & O_ACCMODE;
  NODE_PTR node = f.node;
  if (!node) {
    if (!(flags & O_CREAT)) return fail(ENOENT);
    if (f.slash || (flags & O_DIRECTORY)) return fail(f.slash ? EISDIR : ENOENT);
    // A removed folder may still be the current one or held open; nothing can be created in it any
    // more.
    if (!may(*f.dir, 2) || !f.dir->linked) return fail(f.dir->linked ? EACCES : ENOENT);
    // For example a mode of 0666 under umask 022 becomes 0644.
    node = new_node(false, mode & ~fs->umask, nullptr);
    f.dir->entries[f.name] = node;
    f.dir->changed = node->changed;
    // A new file may be written through this descriptor whatever its bits.
    return add_fd(node, flags);
  }
  if ((flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
  if ((flags & O_DIRECTORY) && !node->dir) return fail(ENOTDIR);
  // Comes before the permission checks and the truncation: an O_PATH descriptor only marks a
  // place, needs no right to read the node and must not change it.
  if (flags & O_PATH) return add_fd(node, flags);
  if (node->dir && (access != O_RDONLY || (flags & O_CREAT))) return fail(EISDIR);
  if ((access != O_WRONLY && !may(*node, 4)) || (access != O_RDONLY && !may(*node, 2))) {
    return fail(EACCES);
  }
  if ((flags & O_TRUNC) && access != O_RDONLY) {
    node->data.clear();
    node->changed = now();
  }
  return add_fd(node, flags);
}

int m_open(const char* path, int flags, unsigned mode) {
  return m_openat(AT_FDCWD, path, flags, mode);
}

int m_close(int fd) {
  if (!ours(fd)) return fs->prior.close(fd);
  // Dropping the entry releases its reference, which frees the contents of a file already removed
  // if nothing else holds it.
  return fs->open.erase(fd) ? 0 : fail(EBADF);
}

// The open file behind fd for a read or write of its bytes.
int usable(int fd, bool writing, OPEN*& o) {
  // Sets o even when it reports an error, so callers must look at the result first.
  o = open_of(fd);
  if (!o || (o->flags & O_PATH)) return EBADF;
  const int access = o->flags & O_ACCMODE;
  if (writing ? access == O_RDONLY : access == O_WRONLY) return EBADF;
  if (o->node->dir) return EISDIR;
  return 0;
}

ptrdiff_t m_read(int fd, void* buffer, size_t size) {
  if (!ours(fd)) return fs->prior.read(fd, buffer, size);
  OPEN* o;
  if (const int e = usable(fd, false, o)) return fail(e);
  const std::string& d = o->node->data;
  // An offset may lie past the end after a seek; returning here also keeps the subtraction below
  // from wrapping round.
  if (o->at >= static_cast<int64_t>(d.size())) return 0;
  const size_t n = std::min(size, d.size() - static_cast<size_t>(o->at));
  memcpy(buffer, d.data() + o->at, n);
  o->at += static_cast<int64_t>(n);
  return static_cast<ptrdiff_t>(n);
}

ptrdiff_t m_pread(int fd, void* buffer, size_t size, int64_t offset) {
  if (!ours(fd)) return fs->prior.pread(fd, buffer, size, offset);
  OPEN* o;
  if (const int e = usable(fd, false, o)) return fail(e);
  if (offset < 0) return fail(EINVAL);
  const std::string& d = o->node->data;
  if (static_cast<uint64_t>(offset) >= d.size()) return 0;
  const size_t n = std::min(size, d.size() - static_cast<size_t>(offset));
  // Unlike m_read, leaves the descriptor's own offset alone.
  memcpy(buffer, d.data() + offset, n);
  return static_cast<ptrdiff_t>(n);
}

ptrdiff_t m_write(int fd, const void* buffer, size_t size) {
  if (!ours(fd)) return fs->prior.write(fd, buffer, size);
  OPEN* o;
  if (const int e = usable(fd, true, o)) return fail(e);
  std::string& d = o->node->data;
  // Done at every write, not once at open, so appended data lands after whatever another
  // descriptor has added meanwhile.
  if (o->flags & O_APPEND) o->at = static_cast<int64_t>(d.size());
  const size_t at = static_cast<size_t>(o->at);
  // Growing fills the gap left by a seek with zeros: 2 bytes written at offset 10 of a 4-byte file
  // give 12 bytes, of which 4 to 9 are zero.
  if (d.size() < at + size) d.resize(at + size);
  memcpy(d.data() + at, buffer, size);
  o->at += static_cast<int64_t>(size);
  o->node->changed = now();
  return static_cast<ptrdiff_t>(size);
}

int64_t m_lseek(int fd, int64_t offset, int whence) {
  if (!ours(fd)) return fs->prior.lseek(fd, offset, whence);
  OPEN* o = open_of(fd);
  if (!o || (o->flags & O_PATH)) return fail(EBADF);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = o->at;
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(o->node->data.size());
  else if (whence != SEEK_SET)
    return fail(EINVAL);
  if (base + offset < 0) return fail(EINVAL);
  // May lie past the end; the file itself grows only when something is written there.
  return o->at = base + offset;
}

// The open file behind fd for a call that O_PATH does not allow.
OPEN* held(int fd) {
  // Sets errno itself, so callers return a bare -1 on null.
  OPEN* o = open_of(fd);
  if (!o || (o->flags & O_PATH)) {
    errno = EBADF;
    return nullptr;
  }
  return o;
}

int m_fsync(int fd) {
  if (!ours(fd)) return fs->prior.fsync(fd);
  return held(fd) ? 0 : -1;
}

int m_fstat(int fd, struct stat* st) {
  if (!ours(fd)) return fs->prior.fstat(fd, st);
  // open_of and not held, because the status may be asked of an O_PATH descriptor too.
  const OPEN* o = open_of(fd);
  if (!o) return fail(EBADF);
  fill(*o->node, st);
  return 0;
}

int m_fstatat(int at, const char* path, struct stat* st, int) {
  // The flags are ignored: the tree holds no symbolic links, so following them or not comes to the
  // same, and m_stat and m_lstat can share this.
  FOUND f;
  if (const int e = find(at, path, f)) return fail(e);
  if (!f.node) return fail(ENOENT);
  fill(*f.node, st);
  return 0;
}
int m_stat(const char* path, struct stat* st) { return m_fstatat(AT_FDCWD, path, st, 0); }
int m_lstat(const char* path, struct stat* st) { return m_fstatat(AT_FDCWD, path, st, 0); }

int m_fchmod(int fd, unsigned mode) {
  if (!ours(fd)) return fs->prior.fchmod(fd, mode);
  OPEN* o = held(fd);
  if (!o) return -1;
  if (fs->uid != 0 && o->node->uid != fs->uid) return fail(EPERM);
  o->node->mode = mode & 07777;
  return 0;
}

int m_fchown(int fd, unsigned owner, unsigned group) {
  if (!ours(fd)) return fs->prior.fchown(fd, owner, group);
  OPEN* o = held(fd);
  if (!o) return -1;
  NODE& n = *o->node;
  // The value -1 for an owner or group means that it stays as it is.
  const unsigned keep = static_cast<unsigned>(-1);
  // A user other than root must own the node, cannot give it away, and may set only its present
  // group or one that the prior table's in_group confirms.
  if (fs->uid != 0 && ((owner != keep && owner != n.uid) || n.uid != fs->uid ||
                       (group != keep && group != n.gid && fs->prior.in_group(group) != 1))) {
    return fail(EPERM);
  }
  if (owner != keep) n.uid = owner;
  if (group != keep) n.gid = group;
  // A file given away must not keep its set-user or set-group bit: 04755 becomes 0755.
  if (!n.dir && (owner != keep || group != keep)) n.mode &= ~06000u;
  return 0;
}

// Files here carry no extended attributes, and take none.
ptrdiff_t m_flistxattr(int fd, char* names, size_t size) {
  if (!ours(fd)) return fs->prior.flistxattr(fd, names, size);
  // The list of names is empty, so its length is 0.
  return held(fd) ? 0 : -1;
}
ptrdiff_t m_fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (!ours(fd)) return fs->prior.fgetxattr(fd, name, value, size);
  return held(fd) ? fail(ENODATA) : -1;
}
int m_fsetxattr(int fd, const char* name, const void* value, size_t size) {
  if (!ours(fd)) return fs->prior.fsetxattr(fd, name, value, size);
  return held(fd) ? fail(ENOTSUP) : -1;
}
int m_fremovexattr(int fd, const char* name) {
  if (!ours(fd)) return fs->prior.fremovexattr(fd, name);
  return held(fd) ? fail(ENODATA) : -1;
}

bool within(const NODE* n, const NODE* folder) {
  // The root is its own parent, which has to be turned into null here or the walk would not end.
  for (; n; n = n->parent == n ? nullptr : n->parent) {
    if (n == folder) return true;
  }
  return false;
}

// Makes every check before the first change, so a move that fails leaves the tree as it was.
int move(int from_dir, const char* from, int to_dir, const char* to, bool replace) {
  FOUND a, b;
  if (const int e = find(from_dir, from, a)) return fail(e);
  if (!a.node) return fail(ENOENT);
  if (const int e = find(to_dir, to, b)) return fail(e);
  if (special(a.name) || special(b.name)) return fail(a.node == fs->root ? EBUSY : EINVAL);
  if (!may(*a.dir, 2) || !may(*b.dir, 2)) return fail(EACCES);
  if (b.node && !replace) return fail(EEXIST);
  // Both paths lead to the same node, which counts as done; without replace, EEXIST has been
  // returned already.
  if (b.node == a.node) return 0;
  // Moving "/a" to "/a/b" would hang the folder below itself and cut both off from the root.
  if (a.node->dir && within(b.dir.get(), a.node.get())) return fail(EINVAL);
  if (b.node) {
    if (a.node->dir && !b.node->dir) return fail(ENOTDIR);
    if (!a.node->dir && b.node->dir) return fail(EISDIR);
    if (b.node->dir && !b.node->entries.empty()) return fail(ENOTEMPTY);
    // The replaced node loses its name, but descriptors open on it keep its contents.
    b.node->linked = false;
    b.node->parent = nullptr;
  }
  NODE_PTR node = a.node;
  a.dir->entries.erase(a.name);
  b.dir->entries[b.name] = node;
  // Keeps ".." and m_getcwd right for a folder that changed its place.
  if (node->dir) node->parent = b.dir.get();
  a.dir->changed = b.dir->changed = now();
  return 0;
}

int m_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return move(from_dir, from, to_dir, to, true);
}
int m_rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  return move(from_dir, from, to_dir, to, false);
}
// A node has at most one name here, which the link count in fill relies on.
int m_linkat(int, const char*, int, const char*) { return fail(EPERM); }

int m_mkdirat(int at, const char* path, unsigned mode) {
  FOUND f;
  if (const int e = find(at, path, f)) return fail(e);
  if (f.node) return fail(EEXIST);
  if (!may(*f.dir, 2) || !f.dir->linked) return fail(f.dir->linked ? EACCES : ENOENT);
  f.dir->entries[f.name] = new_node(true, mode & ~fs->umask, f.dir.get());
  f.dir->changed = now();
  return 0;
}

int m_unlinkat(int at, const char* path, int flags) {
  FOUND f;
  if (const int e = find(at, path, f)) return fail(e);
  if (!f.node) return fail(ENOENT);
  const bool folder = (flags & AT_REMOVEDIR) != 0;
  if (special(f.name)) return fail(folder ? EINVAL : EISDIR);
  if (folder != f.node->dir) return fail(folder ? ENOTDIR : EISDIR);
  if (folder && !f.node->entries.empty()) return fail(ENOTEMPTY);
  if (!may(*f.dir, 2)) return fail(EACCES);
  // Marked as well as erased, since whoever still holds the node must see that it is gone: fill
  // then counts no links, and a removed folder lists nothing and takes no new entries.
  f.node->linked = false;
  f.node->parent = nullptr;
  f.dir->entries.erase(f.name);
  f.dir->changed = now();
  return 0;
}

ptrdiff_t m_readlinkat(int at, const char* path, char*, size_t) {
  FOUND f;
  if (const int e = find(at, path, f)) return fail(e);
  // Nothing here is a link, and EINVAL is what reading a non-link gives.
  return fail(f.node ? EINVAL : ENOENT);
}

// A folder's names as a listing gives them, "." and ".." first.
std::vector<std::pair<std::string, NODE_PTR>> names_of(const NODE_PTR& dir) {
  std::vector<std::pair<std::string, NODE_PTR>> names;
  // A removed folder lists not even "." and "..".
  if (!dir->linked) return names;
  names.emplace_back(".", dir);
  names.emplace_back("..", step(dir, ".."));
  for (const auto& [name, node] : dir->entries) names.emplace_back(name, node);
  return names;
}

void* m_fdopendir(int fd) {
  if (!ours(fd)) return fs->prior.fdopendir(fd);
  const OPEN* o = open_of(fd);
  if (!o || (o->flags & O_PATH)) return errno = EBADF, nullptr;
  if (!o->node->dir) return errno = ENOTDIR, nullptr;
  // The listing takes fd over and m_closedir closes it; when this call fails, fd remains the
  // caller's.
  auto* l = new LISTING{fd, names_of(o->node), 0, {}};
  fs->listings.insert(l);
  return l;
}

void* m_opendir(const char* path) {
  const int fd = m_openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return nullptr;
  void* l = m_fdopendir(fd);
  if (!l) m_close(fd);
  return l;
}

struct dirent* m_readdir(void* dir) {
  auto* l = static_cast<LISTING*>(dir);
  // The pointer may be a system DIR, so it is only compared with the known listings before
  // anything is read through it.
  if (!fs->listings.count(l)) return fs->prior.readdir(dir);
  if (l->next == l->names.size()) return nullptr;
  const auto& [name, node] = l->names[l->next++];
  memset(&l->entry, 0, sizeof l->entry);
  l->entry.d_ino = node ? node->ino : 0;
  l->entry.d_type = node && !node->dir ? DT_REG : DT_DIR;
  snprintf(l->entry.d_name, sizeof l->entry.d_name, "%s", name.c_str());
  return &l->entry;
}

int m_closedir(void* dir) {
  auto* l = static_cast<LISTING*>(dir);
  if (!fs->listings.count(l)) return fs->prior.closedir(dir);
  fs->listings.erase(l);
  // Copied first, because the listing is freed before its descriptor is closed.
  const int fd = l->fd;
  delete l;
  return m_close(fd);
}

// getdents64's records: each a dirent64's head and its name, 8-aligned.
ptrdiff_t m_getdents(int fd, void* buffer, size_t size) {
  if (!ours(fd)) return fs->prior.getdents(fd, buffer, size);
#if defined(__linux__) && defined(__GLIBC__)
  OPEN* o = held(fd);
  if (!o) return -1;
  if (!o->node->dir) return fail(ENOTDIR);
  // The names are taken once per descriptor, so the index in at still fits when files are added or
  // removed between two calls.
  if (!o->listing) {
    for (const auto& entry : names_of(o->node)) o->listed.push_back(entry.first);
    o->listing = true;
    o->at = 0;
  }
  char* out = static_cast<char*>(buffer);
  size_t used = 0;
  for (; o->at < static_cast<int64_t>(o->listed.size()); ++o->at) {
    const std::string& name = o->listed[static_cast<size_t>(o->at)];
    const size_t head = offsetof(struct dirent64, d_name);
    // The terminating zero is counted and the sum rounded up to 8: with a head of 19 bytes, "ab"
    // needs 22 and takes 24.
    const size_t length = (head + name.size() + 1 + 7) & ~size_t{7};
    if (used + length > size) {
      // Returning 0 would be read as the end of the folder, so a buffer too small for even one
      // record is an error. Otherwise the records that fit are returned, and the next call goes on
      // with this name.
      if (used == 0) return fail(EINVAL);
      break;
    }
    auto* e = reinterpret_cast<struct dirent64*>(out + used);
    NODE_PTR node = step(o->node, name);
    e->d_ino = node ? node->ino : 0;
    e->d_off = o->at + 1;
    e->d_reclen = static_cast<unsigned short>(length);
    e->d_type = node && !node->dir ? DT_REG : DT_DIR;
    memcpy(e->d_name, name.c_str(), name.size() + 1);
    used += length;
  }
  return static_cast<ptrdiff_t>(used);
#else
  return fail(ENOSYS);  // as the system's own where it has no such call
#endif
}

int m_chdir(const char* path) {
  FOUND f;
  if (const int e = find(AT_FDCWD, path, f)) return fail(e);
  if (!f.node) return fail(ENOENT);
  if (!f.node->dir) return fail(ENOTDIR);
  if (!may(*f.node, 1)) return fail(EACCES);
  // Only the tree's current folder moves, not the process's own. The reference keeps the folder
  // alive even if it is removed.
  fs->cwd = f.node;
  return 0;
}

int m_fchdir(int fd) {
  if (!ours(fd)) return fail(EBADF);  // a folder of the disk is not reachable from here
  const OPEN* o = open_of(fd);
  if (!o) return fail(EBADF);
  if (!o->node->dir) return fail(ENOTDIR);
  fs->cwd = o->node;
  return 0;
}

// The names from the root down to n; false when n is no longer under it.
bool path_of(const NODE* n, std::string& path) {
  path.clear();
  // Climbs to the root, putting each name in front: for "/a/b" path is "/b" and then "/a/b". A
  // node does not know its own name, so the parent's entries are searched for it.
  while (n != fs->root.get()) {
    const NODE* up = n->parent;
    if (!up) return false;
    const char* name = nullptr;
    for (const auto& [entry, node] : up->entries) {
      if (node.get() == n) name = entry.c_str();
    }
    if (!name) return false;
    path = "/" + std::string(name) + path;
    n = up;
  }
  if (path.empty()) path = "/";
  return true;
}

char* m_getcwd(char* buffer, size_t size) {
  std::string path;
  if (!path_of(fs->cwd.get(), path)) return errno = ENOENT, nullptr;
  if (!buffer) {
    // With no buffer given, one is allocated which the caller must free, large enough for the path
    // even if size is smaller.
    buffer = static_cast<char*>(malloc(std::max(size, path.size() + 1)));
    if (!buffer) return errno = ENOMEM, nullptr;
  } else if (size < path.size() + 1) {
    return errno = size == 0 ? EINVAL : ERANGE, nullptr;
  }
  memcpy(buffer, path.c_str(), path.size() + 1);
  return buffer;
}

// One process: every lock it asks for is free.
int m_setlk(int fd, int type) {
  if (!ours(fd)) return fs->prior.setlk(fd, type);
  return held(fd) ? 0 : -1;
}

int m_fcntl(int fd, int command, int argument) {
  if (!ours(fd)) return fs->prior.fcntl(fd, command, argument);
  OPEN* o = open_of(fd);
  if (!o) return fail(EBADF);
  switch (command) {
    case F_GETFD:
      return o->cloexec ? FD_CLOEXEC : 0;
    case F_SETFD:
      o->cloexec = (argument & FD_CLOEXEC) != 0;
      return 0;
    case F_GETFL:
      return o->flags;
    case F_SETFL:
      // Only these two flags can change after opening; the access mode stays, as usable depends on
      // it.
      o->flags = (o->flags & ~(O_APPEND | O_NONBLOCK)) | (argument & (O_APPEND | O_NONBLOCK));
      return 0;
    default:
      return fail(EINVAL);
  }
}

// No file here is a terminal.
int m_isatty(int fd) {
  if (!ours(fd)) return fs->prior.isatty(fd);
  errno = open_of(fd) ? ENOTTY : EBADF;
  return 0;
}
int m_tcgetattr(int fd, struct termios* tty) {
  if (!ours(fd)) return fs->prior.tcgetattr(fd, tty);
  return fail(open_of(fd) ? ENOTTY : EBADF);
}
int m_tcsetattr(int fd, int when, const struct termios* tty) {
  if (!ours(fd)) return fs->prior.tcsetattr(fd, when, tty);
  return fail(open_of(fd) ? ENOTTY : EBADF);
}
int m_window_size(int fd, struct winsize* size) {
  if (!ours(fd)) return fs->prior.window_size(fd, size);
  return fail(open_of(fd) ? ENOTTY : EBADF);
}
// A descriptor of the disk cannot become one of memory, nor the other way.
int m_dup2(int from, int to) {
  if (!ours(from) && !ours(to)) return fs->prior.dup2(from, to);
  // Two descriptors of memory are refused as well.
  return fail(EBADF);
}

// Sets up a test's tree, so it checks no permissions and applies no umask. It starts at the root
// even without a leading "/"; mode goes to the folders it has to create, while existing ones keep
// theirs.
NODE_PTR make_path(const std::string& path, unsigned mode) {
  NODE_PTR dir = fs->root;
  const char* p = path.c_str();
  for (std::string_view name = component(p); !name.empty(); name = component(p)) {
    NODE_PTR next = step(dir, name);
    if (!next) {
      next = new_node(true, mode, dir.get());
      dir->entries.emplace(name, next);
    }
    if (!next->dir) abort();  // a test's own tree is made of folders above its files
    dir = std::move(next);
  }
  return dir;
}

const NODE* node_at(const std::string& path) {
  FOUND f;
  // Goes through find, so a relative path starts at the current folder, and a folder the user may
  // not search hides what is below it.
  if (find(AT_FDCWD, path.c_str(), f) != 0) return nullptr;
  return f.node.get();
}

// Keys are relative to the folder asked for and have no leading slash, such as "a" and "a/b".
void list(const NODE& dir, const std::string& prefix, TREE& out) {
  for (const auto& [name, node] : dir.entries) {
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    out[path] = TREE_ENTRY{node->dir ? 'd' : 'f', node->mode, node->data};
    if (node->dir) list(*node, path, out);
  }
}

}  // namespace

MEM_FS::MEM_FS() {
  if (fs) abort();  // one at a time
  fs = new STATE;
  // Must be saved before the entries below are overwritten, or forwarded calls would come back
  // here without end. Entries not set below remain the system's.
  fs->prior = plat_calls;
  fs->uid = geteuid();
  fs->gid = getegid();
  // The umask can be read only by setting it, so it is put back at once.
  fs->umask = ::umask(0);
  ::umask(static_cast<mode_t>(fs->umask));
  // Has to follow the user and group above, because the root it creates is owned by them.
  clear();
  PLAT_CALLS& c = plat_calls;
  c.open = m_open;
  c.openat = m_openat;
  c.close = m_close;
  c.read = m_read;
  c.pread = m_pread;
  c.write = m_write;
  c.lseek = m_lseek;
  c.fsync = m_fsync;
  c.fstat = m_fstat;
  c.stat = m_stat;
  c.lstat = m_lstat;
  c.fstatat = m_fstatat;
  c.fchmod = m_fchmod;
  c.fchown = m_fchown;
  c.flistxattr = m_flistxattr;
  c.fgetxattr = m_fgetxattr;
  c.fsetxattr = m_fsetxattr;
  c.fremovexattr = m_fremovexattr;
  c.renameat = m_renameat;
  c.rename_noreplace = m_rename_noreplace;
  c.linkat = m_linkat;
  c.mkdirat = m_mkdirat;
  c.unlinkat = m_unlinkat;
  c.readlinkat = m_readlinkat;
  c.opendir = m_opendir;
  c.fdopendir = m_fdopendir;
  c.readdir = m_readdir;
  c.closedir = m_closedir;
  c.getdents = m_getdents;
  c.chdir = m_chdir;
  c.fchdir = m_fchdir;
  c.getcwd = m_getcwd;
  c.setlk = m_setlk;
  c.fcntl = m_fcntl;
  c.isatty = m_isatty;
  c.tcgetattr = m_tcgetattr;
  c.tcsetattr = m_tcsetattr;
  c.window_size = m_window_size;
  c.dup2 = m_dup2;
}

MEM_FS::~MEM_FS() {
  // The table goes back before the state is freed, since the functions in it use that state.
  plat_calls = fs->prior;
  for (LISTING* l : fs->listings) delete l;
  delete fs;
  fs = nullptr;
}

// The counters for descriptors and inodes are not reset, so numbers from before stay invalid
// instead of naming something new.
void MEM_FS::clear() {
  for (LISTING* l : fs->listings) delete l;
  fs->listings.clear();
  fs->open.clear();
  fs->root = new_node(true, 0755, nullptr);
  // Can be set only once the node exists; being a plain pointer, it does not keep the root alive.
  fs->root->parent = fs->root.get();
  fs->cwd = fs->root;
}

void MEM_FS::make_dir(const std::string& path, unsigned mode) { make_path(path, mode); }

void MEM_FS::put_file(const std::string& path, const std::string& bytes, unsigned mode) {
  const size_t slash = path.rfind('/');
  // The path needs a "/": "/g/x" is split into the folder "/g" and the name "x", and "/x" goes
  // into the root.
  NODE_PTR dir = make_path(path.substr(0, slash), 0755);
  NODE_PTR file = new_node(false, mode, nullptr);
  file->data = bytes;
  // A file already there is replaced by a new node, so a descriptor open on the old one goes on
  // seeing the old bytes.
  dir->entries[path.substr(slash + 1)] = file;
}

bool MEM_FS::change_dir(const std::string& path) { return m_chdir(path.c_str()) == 0; }

TREE MEM_FS::tree(const std::string& path) const {
  TREE out;
  const NODE* n = node_at(path);
  // A missing path or a file gives an empty tree.
  if (n && n->dir) list(*n, "", out);
  return out;
}

bool MEM_FS::file(const std::string& path, std::string& bytes) const {
  const NODE* n = node_at(path);
  if (!n || n->dir) return false;
  bytes = n->data;
  return true;
}

// Counts descriptors of memory only, including those held by open listings.
int MEM_FS::open_descriptors() const { return static_cast<int>(fs->open.size()); }
