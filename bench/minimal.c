/* The adjust job with nothing but the C library: the ten palette files under
 * their on-disk names, each read; on its first change its bytes kept under
 * LUMENTOR.ORG, at the same path, unless an earlier run kept them; then laid
 * on the same gamma curve, written to a temporary file beside it and renamed
 * over it. A file is written whole and synced before its name is given to
 * it, the kept original as the palette. Each palette on its own range, as
 * the tool's default: COL palettes and 768-byte ones holding a byte above 63
 * on 256 levels, the rest on 64 levels held to 63. Both curves are worked
 * out once for the run. The yardstick for what the tool's whole process
 * costs. */
#define _GNU_SOURCE /* renameat2 */
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const files[10] = {
    "ARENA2/PAL.RAW",      "ARENA2/ART_PAL.COL", "ARENA2/DANKBMAP.COL", "ARENA2/FMAP_PAL.COL",
    "ARENA2/NIGHTSKY.COL", "DATA/DAGGER.COL",    "ARENA2/MAP.PAL",      "ARENA2/OLDMAP.PAL",
    "ARENA2/OLDPAL.PAL",   "ARENA2/PAL.PAL"};

static const char keep_folder[] = "LUMENTOR.ORG";

/* top + 1 levels laid onto 0 to top, for the first count components (the
 * 64 levels serve only palettes of components up to 63); on 256 levels the
 * top stays the top. */
static void curve(float factor, float top, int count, unsigned char levels[256]) {
  const float e = 1.0f / factor;
  const float s = (float)(top / pow(top + 1.0, (double)e));
  memset(levels, 255, 256);
  for (int c = 0; c < count; ++c) {
    const double v = pow(c + 1.0, (double)e) * (double)s;
    levels[c] = (unsigned char)(isnan(v) ? 0 : v >= 255 ? 255 : (int)v);
  }
  if (top == 255.0f) levels[255] = 255;
}

/* Writes n bytes to a temporary file in name's folder, synced, and gives it
 * name: replacing the file there, or only when there is none (then a file
 * already there counts as done). 0 with errno set when it fails. */
static int write_beside(const char* name, const unsigned char* buf, size_t n, mode_t mode,
                        int replace) {
  char temp[64];
  const char* slash = strrchr(name, '/');
  snprintf(temp, sizeof temp, "%.*s/.min-XXXXXX", (int)(slash - name), name);
  const int fd = mkstemp(temp);
  if (fd < 0) return 0;
  int done = fchmod(fd, mode & 07777) == 0 && write(fd, buf, n) == (ssize_t)n && fsync(fd) == 0;
  done = close(fd) == 0 && done;
  if (done) {
    done = replace ? rename(temp, name) == 0
                   : renameat2(AT_FDCWD, temp, AT_FDCWD, name, RENAME_NOREPLACE) == 0;
  }
  if (done) return 1;
  const int there = !replace && errno == EEXIST;
  unlink(temp);
  return there;
}

/* Keeps name's original bytes under LUMENTOR.ORG/name unless they are kept
 * already; the folders are made the first time there is none to write in. */
static int keep(const char* name, const unsigned char* buf, size_t n, mode_t mode) {
  char kept[64];
  struct stat st;
  snprintf(kept, sizeof kept, "%s/%s", keep_folder, name);
  if (stat(kept, &st) == 0) return 1;
  if (write_beside(kept, buf, n, mode, 0)) return 1;
  if (errno != ENOENT) return 0;
  char folder[64];
  snprintf(folder, sizeof folder, "%s/%.*s", keep_folder, (int)strcspn(name, "/"), name);
  mkdir(keep_folder, 0777);
  mkdir(folder, 0777);
  return write_beside(kept, buf, n, mode, 0);
}

static int adjust(const char* name, const unsigned char levels[2][256]) {
  unsigned char buf[776];
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return 0;
  struct stat st;
  const size_t size = fstat(fd, &st) == 0 ? (size_t)st.st_size : 0;
  const int ok = (size == 768 || size == 776) && read(fd, buf, size) == (ssize_t)size;
  close(fd);
  if (!ok || !keep(name, buf, size, st.st_mode)) return 0;
  const size_t first = size == 776 ? 8 : 0;
  int wide = size == 776;
  for (size_t i = first; i < size && !wide; ++i) wide = buf[i] > 63;
  const unsigned char top = wide ? 255 : 63;
  for (size_t i = first; i < size; ++i) {
    const unsigned char level = levels[wide][buf[i]];
    buf[i] = level < top ? level : top;
  }
  return write_beside(name, buf, size, st.st_mode, 1);
}

int main(int argc, char** argv) {
  const float factor = argc > 1 ? (float)atof(argv[1]) : 1.5f;
  unsigned char levels[2][256];
  curve(factor, 63.0f, 64, levels[0]);
  curve(factor, 255.0f, 256, levels[1]);
  for (int i = 0; i < 10; ++i) {
    if (adjust(files[i], levels)) {
      printf("     Palette '%s' modified and saved.\n", files[i]);
    } else {
      printf("   Error with palette '%s'\n", files[i]);
    }
  }
  printf("\n");
  return 1;
}
