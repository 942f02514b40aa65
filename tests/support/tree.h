// Test support: a whole directory tree as data, so a test can say exactly
// what a run may have changed and see everything else (stray temporary
// files, a link replaced by a file, lost permission bits) as a difference.
#ifndef TEST_TREE_H
#define TEST_TREE_H

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "child.h"

struct TREE_ENTRY {
  char kind;         // 'f' file, 'd' directory, 'l' symbolic link, '?' anything else
  unsigned mode;     // permission bits (not for links)
  std::string data;  // a file's bytes, a link's target
  bool operator==(const TREE_ENTRY&) const = default;
};

using TREE = std::map<std::string, TREE_ENTRY>;  // by path relative to the root

// Every entry under root, hidden ones included; links are not followed.
inline TREE snapshot_tree(const std::string& root) {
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

// One line per path that differs, empty when the trees are alike; for a file
// whose bytes differ, the sizes and the first byte that differs.
inline std::string tree_diff(const TREE& want, const TREE& got) {
  std::string out;
  auto describe = [](const TREE_ENTRY& a, const TREE_ENTRY& b) {
    char buf[160];
    if (a.kind != b.kind) {
      snprintf(buf, sizeof buf, "kind %c, expected %c", b.kind, a.kind);
    } else if (a.mode != b.mode) {
      snprintf(buf, sizeof buf, "mode %04o, expected %04o", b.mode, a.mode);
    } else if (a.kind == 'l') {
      snprintf(buf, sizeof buf, "link to '%s', expected '%s'", b.data.c_str(), a.data.c_str());
    } else {
      size_t i = 0;
      while (i < a.data.size() && i < b.data.size() && a.data[i] == b.data[i]) ++i;
      snprintf(buf, sizeof buf, "%zu bytes, expected %zu; first difference at byte %zu",
               b.data.size(), a.data.size(), i);
    }
    return std::string(buf);
  };
  for (const auto& [path, entry] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      out += "missing: " + path + "\n";
    } else if (!(it->second == entry)) {
      out += "changed: " + path + ": " + describe(entry, it->second) + "\n";
    }
  }
  for (const auto& [path, entry] : got) {
    if (!want.count(path)) out += "unexpected: " + path + "\n";
  }
  return out;
}

#endif
