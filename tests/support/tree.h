// Test support: a whole directory tree as data, so a test can say exactly
// what a run may have changed and see everything else (stray temporary
// files, a link replaced by a file, lost permission bits) as a difference.
// One snapshot for both systems; each system's support walks the tree
// (tree.cpp, win32/support/tree_win32.cpp).
#ifndef TEST_TREE_H
#define TEST_TREE_H

#include <cstdio>
#include <map>
#include <string>

struct TREE_ENTRY {
  char kind;         // 'f' file, 'd' directory, 'l' link, '?' anything else
  unsigned mode;     // permission bits (not for links); 0 on Windows, whose
                     // attributes the tests check apart
  std::string data;  // a file's bytes, a link's target (on POSIX)
  bool operator==(const TREE_ENTRY&) const = default;
};

// By path relative to the root, with "/" between components on every system.
using TREE = std::map<std::string, TREE_ENTRY>;

// Every entry under root, hidden ones included; links (on Windows, reparse
// points) are not followed.
TREE snapshot_tree(const std::string& root);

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
