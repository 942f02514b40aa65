// The DOSBox configuration reader, the one reader of text that another user
// may have written: the batch read from arbitrary bytes and run (it must
// end, loops and all), then what it mounts in a small store layout (an install folder with the game
// and a CD folder), each input in a game directory of its own, since the answer is kept for as long
// as the game directory's path stays.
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

// Every command the batch runs names a letter and a line of the text; the
// shell asks only of letters that exist.
class CHECKED final : public CONF_DRIVES {
 public:
  explicit CHECKED(size_t lines) : lines_(lines) { mounted_[25] = true; }
  bool mounted(int drive) const override {
    if (drive < 0 || drive > 25) abort();
    return mounted_[drive];
  }
  bool exists(const CONF_DOS_NAME& name) override {
    return mounted(name.drive) && name.below.size() % 2;
  }
  bool is_folder(const CONF_DOS_NAME& name) override {
    return mounted(name.drive) && name.below.empty();
  }
  void run(const CONF_COMMAND& c) override {
    if (c.line < 1 || c.line > lines_ || c.file != 0 || c.current < 0 || c.current > 25) abort();
    if (c.verb == CONF_VERB::UNMOUNT) {
      if (c.letter >= 'A' && c.letter < 'Z') mounted_[c.letter - 'A'] = false;
      return;
    }
    if (c.letter < 'A' || c.letter > 'Z' || c.path.empty()) abort();
    mounted_[c.letter - 'A'] = true;
  }

 private:
  size_t lines_;
  bool mounted_[26] = {};
};

void check_commands(const uint8_t* data, size_t size) {
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  CONF_LINES batch;
  conf_autoexec(reinterpret_cast<const char*>(data), size, 0, batch);
  size_t last = 0;
  for (const CONF_LINE& line : batch) {
    if (line.line <= last || line.line > lines) abort();
    last = line.line;
  }
  CHECKED drives(lines);
  conf_run(batch, drives);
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
