// The file system in memory that the fuzz target runs the tool on (memfs.h),
// held to the disk's: the same runs of the tool, in this process, on a game
// and CD on disk and on the same game and CD in memory, print the same, end
// with the same status and leave the same tree, byte for byte and mode for
// mode. Where they part, the fuzz target would judge the tool on a system
// that does not exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "memfs.h"
#include "picture_files.h"
#include "platform.h"
#include "tree.h"

int lumentor_main(int argc, char* argv[]);

namespace {

struct RUN {
  std::vector<std::string> args;
  std::string keys;
};

struct OUTCOME {
  std::vector<int> statuses;
  std::string output;
  TREE tree;
};

// One run of the tool's main started in the game (where -C led the last
// run, the next does not start; C: stands for the game), its keys on
// standard input and its standard output gathered into output.
int run_main(const RUN& run, const std::string& game, const std::string& capture,
             std::string& output) {
  if (!plat_start_in(game.c_str())) abort();
  std::vector<std::string> words{"lumentor"};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int keys[2];
  if (pipe(keys) != 0) abort();
  if (!run.keys.empty() && write(keys[1], run.keys.data(), run.keys.size()) < 0) abort();
  close(keys[1]);
  const int out = open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  fflush(stdout);
  const int saved_in = dup(0), saved_out = dup(1);
  dup2(keys[0], 0);
  dup2(out, 1);
  close(keys[0]);
  close(out);

  const int status = lumentor_main(static_cast<int>(words.size()), argv.data());
  fflush(stdout);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  clearerr(stdin);
  output += read_whole(capture);
  return status;
}

// Each folder from the root down to path, with its mode on disk, so that a
// walk up from the game finds in memory what it finds on disk.
void mirror_folders(MEM_FS& memory, const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) abort();
    memory.make_dir(folder, st.st_mode & 07777);
    if (at == std::string::npos) break;
  }
}

using SETUP = std::function<void(const std::string& game, const std::string& cd)>;

struct CASE {
  const char* name;
  std::vector<RUN> runs;
  SETUP setup = nullptr;
};

class MemFsTest : public GAME_TEST {
 protected:
  std::string cd = tmp / "cd";
  std::string capture = tmp / "output";

  void SetUp() override {
    GAME_TEST::SetUp();
    make_cd(cd, 100);
    setenv("DOSDRIVE_E", cd.c_str(), 1);
  }
  void TearDown() override { unsetenv("DOSDRIVE_E"); }

  OUTCOME run_all(const std::vector<RUN>& runs) {
    OUTCOME o;
    CWD_GUARD in_game(game);
    for (const RUN& r : runs) o.statuses.push_back(run_main(r, game, capture, o.output));
    return o;
  }

  // The runs on disk, then on a copy of the game and CD in memory.
  void expect_alike(const CASE& c) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.setup) c.setup(game, cd);
    const TREE game_before = snapshot_tree(game), cd_before = snapshot_tree(cd);
    OUTCOME disk = run_all(c.runs);
    disk.tree = snapshot_tree(game);

    OUTCOME memory;
    {
      MEM_FS fs;
      mirror_folders(fs, tmp.path());
      for (const auto& [root, tree] : {std::pair{game, game_before}, std::pair{cd, cd_before}}) {
        fs.make_dir(root, 0755);
        for (const auto& [path, entry] : tree) {
          if (entry.kind == 'd') fs.make_dir(root + "/" + path, entry.mode);
          if (entry.kind == 'f') fs.put_file(root + "/" + path, entry.data, entry.mode);
        }
      }
      for (const RUN& r : c.runs) {
        memory.statuses.push_back(run_main(r, game, capture, memory.output));
      }
      memory.tree = fs.tree(game);
      EXPECT_EQ(tree_diff(cd_before, fs.tree(cd)), "");
      // Nothing left open but the run lock's folder and file, which a run
      // holds to its program's end.
      EXPECT_LE(fs.open_descriptors(), 2);
    }
    EXPECT_EQ(memory.statuses, disk.statuses);
    EXPECT_EQ(memory.output, disk.output);
    EXPECT_EQ(tree_diff(disk.tree, memory.tree), "");
  }
};

TEST_F(MemFsTest, RunsAsOnDisk) {
  const auto palette_folder = [](const std::string& game, const std::string&) {
    remove_tree(game + "/ARENA2/PAL.PAL");
    make_dirs(game + "/ARENA2/PAL.PAL");
  };
  const auto read_only = [](const std::string& game, const std::string&) {
    chmod((game + "/ARENA2/MAP.PAL").c_str(), 0444);
  };
  const auto cd_lacks_one = [](const std::string&, const std::string& cd) {
    remove_tree(cd + "/DAGGER/ARENA2/OLDPAL.PAL");
  };
  // The game's pictures, one named in lower case and one cut short.
  const auto pictures = [](const std::string& game, const std::string&) {
    write_whole(game + "/ARENA2/texture.119", texture_plain(64, 64, 3));
    write_whole(game + "/ARENA2/Tmap00i0.img", img_file(40, 40, 4).substr(0, 600));
  };
  const CASE cases[] = {
      {"adjust", {{{"1.5"}, ""}}},
      {"the full range, asked", {{{"/F", "1.5", "/p"}, "a"}}},
      {"prompts", {{{"/p", "2"}, "yn\x1b[Aa"}}},
      {"adjust, then undo", {{{"0.7"}, ""}, {{"--undo"}, ""}}},
      {"twice, then the originals", {{{"1.5"}, ""}, {{"2", "/f"}, ""}, {{"--undo"}, ""}}},
      {"preview", {{{"--preview", "1.5"}, ""}}},
      {"preview to a file", {{{"--preview=p.png", "2", "/f"}, ""}}},
      {"the curve of 64 levels", {{{"/c", "1.5"}, ""}, {{"--preview=c.png", "/c", "2"}, ""}}},
      {"the game's pictures",
       {{{"--preview=p.png", "1.5"}, ""}, {{"--preview", "2"}, ""}},
       pictures},
      {"slips", {{{"-preview", "1.5"}, ""}, {{"1,5"}, ""}}},
      {"started elsewhere",
       {{{"-C", "ARENA2", "1.5"}, ""}, {{"-C", "DATA"}, ""}, {{"-C", "none", "2"}, ""}}},
      {"restore from the CD", {{{"/ue", "/p"}, "yyq"}, {{"/ue"}, ""}}},
      {"restore, the CD short of a file", {{{"/ue"}, ""}}, cd_lacks_one},
      {"a palette that is a folder", {{{"1.5"}, ""}, {{"/ue"}, ""}}, palette_folder},
      {"a palette that is read-only", {{{"1.5"}, ""}}, read_only},
      {"refusals", {{{"nan"}, ""}, {{"-x"}, ""}, {{"/u"}, ""}, {{"--version"}, ""}}},
  };
  for (const CASE& c : cases) expect_alike(c);
}

}  // namespace
