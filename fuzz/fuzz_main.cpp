// The tool's whole command-line handling on arbitrary argument lists, with
// the keys for its prompts taken from the input, inside a game directory.
// After every run each of the ten palette files is still a whole palette.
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

#include "fuzz_support.h"
#include "dagpal.h"
#include "platform.h"

int lumentor_main(int argc, char* argv[]);

namespace {

void write_palette(const std::string& path, size_t size, unsigned char seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  for (size_t i = 0; i < size; ++i) fputc(static_cast<unsigned char>((i * 7 + seed) % 64), f);
  fclose(f);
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

void make_tree(const std::string& root, const std::string& prefix) {
  mkdir(root.c_str(), 0755);
  const std::string base = root + prefix;
  mkdir(base.c_str(), 0755);
  mkdir((base + "/ARENA2").c_str(), 0755);
  mkdir((root + "/DATA").c_str(), 0755);
  for (int i = 0; i < 10; ++i) {
    const bool col = strstr(pal_list[i], ".COL") != nullptr;
    const std::string dir = strncmp(pal_list[i], "DATA", 4) == 0 ? root : base;
    write_palette(on_disk(dir, pal_list[i]), col ? 776 : 768, static_cast<unsigned char>(i));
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = fuzz_temp_dir("main");
  game = dir + "/game";
  make_tree(game, "");
  make_tree(dir + "/cd", "/DAGGER");
  setenv("DOSDRIVE_E", (dir + "/cd").c_str(), 1);
  if (chdir(game.c_str()) != 0) abort();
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
    struct stat st;
    const bool col = strstr(pal_list[i], ".COL") != nullptr;
    if (stat(on_disk(game, pal_list[i]).c_str(), &st) != 0 ||
        st.st_size != (col ? 776 : 768)) {
      abort();  // a palette lost or cut
    }
  }
  return 0;
}
