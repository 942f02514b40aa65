/* The adjust job with nothing but the C library: the ten palette files under
 * their on-disk names, each read, laid on the same gamma curve, written to a
 * temporary file beside it and renamed over it. The curve is worked out once
 * for the run, 256 levels held to 255 (a PAL level is the same one held to
 * 63). The yardstick for what the tool's whole process costs. */
#define _POSIX_C_SOURCE 200809L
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

static void curve(float factor, unsigned char levels[256]) {
  const float e = 1.0f / factor;
  const float s = (float)(63.0f / pow(64.0, (double)e));
  for (int c = 0; c < 256; ++c) {
    const double v = pow(c + 1.0, (double)e) * (double)s;
    levels[c] = (unsigned char)(isnan(v) ? 0 : v >= 255 ? 255 : (int)v);
  }
}

static int adjust(const char* name, const unsigned char levels[256]) {
  unsigned char buf[776];
  FILE* in = fopen(name, "rb");
  if (!in) return 0;
  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  const size_t n = (size_t)size;
  const int ok = (size == 768 || size == 776) && fread(buf, 1, n, in) == n;
  fclose(in);
  if (!ok) return 0;
  const unsigned char top = size == 776 ? 255 : 63;
  for (size_t i = size == 776 ? 8 : 0; i < n; ++i) {
    const unsigned char level = levels[buf[i]];
    buf[i] = level < top ? level : top;
  }

  struct stat st;
  if (stat(name, &st) != 0) return 0;
  char temp[64];
  const char* slash = strrchr(name, '/');
  snprintf(temp, sizeof temp, "%.*s/.min-XXXXXX", (int)(slash - name), name);
  const int fd = mkstemp(temp);
  if (fd < 0) return 0;
  FILE* out = fdopen(fd, "wb");
  int done = out && fchmod(fd, st.st_mode & 07777) == 0 && fwrite(buf, 1, n, out) == n &&
             fflush(out) == 0 && fsync(fd) == 0;
  done = (out ? fclose(out) == 0 : close(fd) == 0) && done;
  done = done && rename(temp, name) == 0;
  if (!done) unlink(temp);
  return done;
}

int main(int argc, char** argv) {
  const float factor = argc > 1 ? (float)atof(argv[1]) : 1.5f;
  unsigned char levels[256];
  curve(factor, levels);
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
