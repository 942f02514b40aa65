// The tree snapshot on Windows: the entries FindFirstFileW lists, hidden and
// system ones included, names in UTF-8. A reparse point (a link, a
// junction) is a link, never walked.
#include <io.h>
#include <windows.h>

#include "child.h"
#include "os.h"
#include "tree.h"
#include "win32_support.h"

namespace {

void collect(const std::string& root, const std::string& rel, TREE& tree) {
  WIN32_FIND_DATAW d;
  const std::string dir = rel.empty() ? root : root + "\\" + rel;
  HANDLE f = FindFirstFileW(wide(dir + "\\*").c_str(), &d);
  if (f == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = utf8(d.cFileName);
    if (name == "." || name == "..") continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      tree[path] = {'l', 0, ""};
    } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[path] = {'d', 0, ""};
      collect(root, path, tree);
    } else {
      tree[path] = {'f', 0, read_whole(root + "\\" + path)};
    }
  } while (FindNextFileW(f, &d));
  FindClose(f);
}

}  // namespace

TREE snapshot_tree(const std::string& root) {
  TREE tree;
  collect(root, "", tree);
  return tree;
}

// The primitive a save compares identities with, over the stream's handle.
bool stream_id(FILE* stream, PLAT_FILE_ID* id) {
  if (!stream) return false;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  return handle != -1 && handle != -2 && os_file_id(handle, *id);
}
