// The tree snapshot on POSIX: lstat on every entry, so links are seen as
// links and never followed.
#include "tree.h"

#include <sys/stat.h>

#include <filesystem>

#include "child.h"

TREE snapshot_tree(const std::string& root) {
  namespace fs = std::filesystem;
  TREE tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    TREE_ENTRY entry{'?', static_cast<unsigned>(st.st_mode & 07777), ""};
    if (S_ISREG(st.st_mode)) {
      entry.kind = 'f';
      entry.data = read_whole(path);
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      entry = {'l', 0, fs::read_symlink(e.path()).string()};
    }
    tree[e.path().lexically_relative(root).string()] = entry;  // links not followed
  }
  return tree;
}
