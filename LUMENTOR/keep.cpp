#include "keep.h"

#include <cstdio>
#include <cstring>

#include "fileutil.h"
#include "generr.h"
#include "platform.h"

const char KEEP_FOLDER[] = "LUMENTOR.ORG";

namespace {

const size_t NAME_SIZE = 160;

// The spelling of the last component of prefix as the directory holds it:
// the exact spelling when there is one, else the first match in byte order,
// as a name is looked up. False when no entry matches.
bool disk_spelling(const char* prefix, const char* comp, char (&out)[256]) {
  PLAT_FFBLK block;
  bool found = false;
  for (int16_t r = plat_findfirst(prefix, &block, PLAT_FA_DIREC); r == 0;
       r = plat_findnext(&block)) {
    if (strcmp(block.name, comp) == 0 || !found || strcmp(block.name, out) < 0) {
      strcpy(out, block.name);
      found = true;
      if (strcmp(block.name, comp) == 0) break;
    }
  }
  plat_findclose(&block);
  return found;
}

// Appends to out each component of path as spelt on disk.
bool append_disk_path(const char* path, char* out, size_t size) {
  char prefix[NAME_SIZE];
  size_t length = strlen(out);
  for (const char* p = path; *p;) {
    const char* end = p + strcspn(p, "\\/");
    const size_t n = static_cast<size_t>(end - p);
    if (static_cast<size_t>(end - path) >= sizeof prefix || length + n + 2 > size) return false;
    memcpy(prefix, path, static_cast<size_t>(end - path));
    prefix[end - path] = '\0';
    char comp[256] = {}, spelt[256];
    memcpy(comp, p, n < 255 ? n : 255);
    const char* name = disk_spelling(prefix, comp, spelt) ? spelt : comp;
    length += static_cast<size_t>(snprintf(out + length, size - length, "\\%s", name));
    if (length >= size) return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

// Makes the folders on the way to the kept name, each under the last.
bool make_folders(const char* name) {
  char prefix[NAME_SIZE];
  for (const char* p = strchr(name, '\\'); p; p = strchr(p + 1, '\\')) {
    const size_t n = static_cast<size_t>(p - name);
    memcpy(prefix, name, n);
    prefix[n] = '\0';
    if (!plat_make_dir(prefix)) return false;
  }
  return true;
}

}  // namespace

bool kept_name(const char* path, char* out, size_t size) {
  const int n = snprintf(out, size, "%s", KEEP_FOLDER);
  return n >= 0 && static_cast<size_t>(n) < size && append_disk_path(path, out, size);
}

bool has_kept(const char* path) {
  char name[NAME_SIZE];
  return kept_name(path, name, sizeof name) && fileexists(name);
}

bool any_kept() {
  for (int16_t i = 0; i < num_pals; ++i) {
    if (has_kept(pal_list[i])) return true;
  }
  return false;
}

int16_t keep_original(const char* path, DAGPAL_TYPE& record) {
  char name[NAME_SIZE];
  if (!kept_name(path, name, sizeof name)) {
    err_code = 1;
    return 0;
  }
  if (fileexists(name)) return 1;
  if (!make_folders(name)) {
    err_code = 1;
    return 0;
  }
  return record.keep_palette(name);
}

int16_t load_kept(const char* path, DAGPAL_TYPE& record) {
  char name[NAME_SIZE];
  if (!kept_name(path, name, sizeof name)) {
    err_code = 1;
    return 0;
  }
  return record.load_palette(name);
}

void take_original(DAGPAL_TYPE& record, const DAGPAL_TYPE& original) {
  record.col_format = original.col_format;
  memcpy(record.col_header, original.col_header, sizeof record.col_header);
  memcpy(record.colors, original.colors, sizeof record.colors);
}
