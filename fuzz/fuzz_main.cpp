// The tool's whole command-line handling on arbitrary argument lists, with
// the keys for its prompts taken from the input, inside a game directory.
// After every run each of the ten palette files is still a whole palette,
// and in memory no file of the game is left open. The game and its CD are
// held in memory (tests/support/memfs.h) and made afresh for every input;
// built with FUZZ_ON_DISK they are folders on disk, made once, as the real
// system's calls answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dagpal.h"
#include "fuzz_support.h"
#include "platform.h"
#ifndef FUZZ_ON_DISK
#include "memfs.h"
#endif

int lumentor_main(int argc, char* argv[]);

namespace {

// The bytes of the game's palette i (also the CD's), made once.
const std::string& palette_bytes(size_t size, int i) {
  static std::string made[10];
  std::string& bytes = made[i];
  if (bytes.empty()) {
    bytes.resize(size);
    for (size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>((at * 7 + i) % 64);
  }
  return bytes;
}

// Each palette path of the game as it lies on disk, in the upper case of a
// real install, under root.
std::string on_disk(const std::string& root, const char* dos_path) {
  std::string path = root + "/";
  for (const char* p = dos_path; *p; ++p) {
    path += *p == '\\' ? '/' : static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  }
  return path;
}

size_t palette_size(int i) { return strstr(pal_list[i], ".COL") ? 776 : 768; }

#ifdef FUZZ_ON_DISK
void make_dir(const std::string& path) { mkdir(path.c_str(), 0755); }
void put_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) abort();
}
bool is_palette(const std::string& path, size_t size) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<size_t>(st.st_size) == size;
}
#else
MEM_FS* memory = nullptr;
void make_dir(const std::string& path) { memory->make_dir(path); }
void put_file(const std::string& path, const std::string& bytes) { memory->put_file(path, bytes); }
bool is_palette(const std::string& path, size_t size) {
  std::string bytes;
  return memory->file(path, bytes) && bytes.size() == size;
}
#endif

void make_tree(const std::string& root, const std::string& prefix) {
  make_dir(root);
  const std::string base = root + prefix;
  make_dir(base);
  make_dir(base + "/ARENA2");
  make_dir(root + "/DATA");
  for (int i = 0; i < 10; ++i) {
    const std::string dir = strncmp(pal_list[i], "DATA", 4) == 0 ? root : base;
    put_file(on_disk(dir, pal_list[i]), palette_bytes(palette_size(i), i));
  }
}

std::string game;

// A preview's picture stays inside the game directory whatever the input:
// its name keeps letters, digits, "_-." and inner backslashes (so that it
// can name a palette), never a leading separator, a drive or "..".
void confine_picture(std::string& arg) {
  const std::string option = "--preview=";
  if (arg.compare(0, option.size(), option) != 0) return;
  std::string name = arg.substr(option.size());
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_-.\\", c)) c = '_';
  }
  for (size_t at; (at = name.find("..")) != std::string::npos;) name[at] = '_';
  if (!name.empty() && name[0] == '\\') name[0] = '_';
  arg = option + name;
}

// A folder of -C stays inside the game directory too: letters, digits and
// "_-." only (so no separator, drive or ".."); "." and "" stay, to be
// refused or taken as they come.
void confine_folder(std::string& name) {
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_-.", c)) c = '_';
  }
  for (size_t at; (at = name.find("..")) != std::string::npos;) name[at] = '_';
}

// The game and its CD (drive E:).
void make_game(const std::string& dir) {
  game = dir + "/game";
  make_tree(game, "");
  make_tree(dir + "/cd", "/DAGGER");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef FUZZ_ON_DISK
  const std::string dir = fuzz_temp_dir("main");
  make_game(dir);
  if (chdir(game.c_str()) != 0) abort();
#else
  const std::string dir = "/fuzz";
  memory = new MEM_FS;
#endif
  setenv("DOSDRIVE_E", (dir + "/cd").c_str(), 1);
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are separated by NUL bytes; after a byte 0xFF come the keys.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\xff');
  const std::string args = input.substr(0, split);
  const std::string keys = split == std::string::npos ? "" : input.substr(split + 1, 4096);

  std::vector<std::string> words{"lumentor"};
  size_t at = 0;
  while (at <= args.size() && words.size() < 9) {
    const size_t end = args.find('\0', at);
    words.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (args.empty()) words.pop_back();
  for (std::string& w : words) confine_picture(w);
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "-C") confine_folder(words[++i]);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

#ifndef FUZZ_ON_DISK
  // The run starts in the game, C: standing for it, as the disk's runs do.
  make_game("/fuzz");
  if (!plat_start_in(game.c_str())) abort();
#endif

  int fds[2];
  if (pipe(fds) != 0) abort();
  if (!keys.empty() && write(fds[1], keys.data(), keys.size()) < 0) abort();
  close(fds[1]);
  const int saved_in = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);

  const int status = lumentor_main(static_cast<int>(words.size()), argv.data());
  if (!plat_start_in(game.c_str())) abort();  // where -C led, the next run does not start
  fflush(stdout);
  dup2(saved_in, 0);
  clearerr(stdin);
  close(saved_in);
  if (status != 0 && status != 1) abort();

  for (int i = 0; i < 10; ++i) {
    if (!is_palette(on_disk(game, pal_list[i]), palette_size(i))) abort();  // a palette lost or cut
  }
#ifndef FUZZ_ON_DISK
  // Nothing of the game is left open but the run lock's folder and file,
  // which a run holds to its program's end.
  if (memory->open_descriptors() > 2) abort();
  // Gone within the run that made it, so that libFuzzer sees no blocks
  // outlive a run (each such run it would run again to look for a leak).
  memory->clear();
#endif
  return 0;
}
