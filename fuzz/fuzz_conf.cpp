// The DOSBox configuration reader, the one reader of text that another user
// may have written: the commands read from arbitrary bytes, then what they
// mount in a small store layout (an install folder with the game and a CD
// folder), each input in a game directory of its own, since the answer is
// kept for as long as the game directory's path stays.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "confline.h"
#include "fuzz_support.h"
#include "platform.h"

namespace {

std::string work;
unsigned long runs = 0;

void check_commands(const uint8_t* data, size_t size) {
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  size_t last = 0;
  for (const CONF_COMMAND& c : conf_commands(reinterpret_cast<const char*>(data), size)) {
    if (c.letter < 'A' || c.letter > 'Z' || c.line < last || c.line > lines) abort();
    if (c.verb != CONF_VERB::UNMOUNT && c.path.empty()) abort();
    last = c.line;
  }
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

// What each letter leads to; a mounted folder must be one that exists.
void check_mounts(const uint8_t* data, size_t size) {
  const std::string install = work + "/" + std::to_string(++runs);
  const std::string game = install + "/DAGGER";
  for (const std::string& dir : {install, game, install + "/DFCD"}) mkdir(dir.c_str(), 0700);
  write_file(install + "/dosbox.conf", data, size);
  if (chdir(game.c_str()) != 0) abort();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    PLAT_DRIVE_ORIGIN origin;
    if (!plat_drive_origin(letter, origin)) continue;
    struct stat st;
    if (origin.from == PLAT_DRIVE_FROM::CONF_FOLDER &&
        (stat(origin.where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      abort();
    }
  }
  if (chdir(work.c_str()) != 0) abort();
  unlink((install + "/dosbox.conf").c_str());
  for (const std::string& dir : {install + "/DFCD", game, install}) rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (work.empty()) work = fuzz_temp_dir("conf");
  check_commands(data, size);
  check_mounts(data, size);
  return 0;
}
