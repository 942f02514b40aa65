// The drives that DOSBox configurations beside the game mount, as both
// systems find them: the game is t/inst/game, its configurations lie in it,
// in t/inst or in t, and each case names the folder D: stands for then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "platform.h"

namespace {

std::string sys(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

struct CONF {
  const char* where;  // below t
  std::string text;
};

struct CASE {
  const char* what;
  std::vector<CONF> confs;
  const char* folder;  // below t, or null when D: does not exist
};

// Folders that exist beside the game: t/inst/DFCD, t/inst/DF CD,
// t/inst/game/CD, t/CD.
const std::string AUTOEXEC = "[autoexec]\n";

const CASE cases[] = {
    {"a quoted path from the configuration's folder",
     {{"inst/dosbox.conf", AUTOEXEC + "mount D \"DFCD\" -t cdrom -label Daggerfall\n"}},
     "inst/DFCD"},
    {"a bare path, any case, a colon, CR LF",
     {{"inst/dosbox.conf", "[AutoExec]\r\nMOUNT d: ..\\CD -t cdrom\r\n"}},
     "CD"},
    {"options before and after",
     {{"inst/dosbox.conf", AUTOEXEC + "Mount -t cdrom -usecd 0 d DFCD -ioctl -label x\n"}},
     "inst/DFCD"},
    {"quotes hold blanks, and a label in quotes",
     {{"inst/dosbox.conf", AUTOEXEC + "mount d \"DF CD\" -label \"Dagger fall\"\n"}},
     "inst/DF CD"},
    {"both separators", {{"inst/dosbox.conf", AUTOEXEC + "mount d ./game\\CD/\n"}}, "inst/game/CD"},
    {"the game directory, when the configuration's folder lacks it",
     {{"inst/dosbox.conf", AUTOEXEC + "mount d CD\n"}},
     "inst/game/CD"},
    {"the game's parent, from a configuration two up",
     {{"dosbox.conf", AUTOEXEC + "mount d DFCD\n"}},
     "inst/DFCD"},
    {"a comment, and mounts outside [autoexec]",
     {{"inst/dosbox.conf",
       "[sdl]\nmount d DFCD\n[autoexec]\n# mount d DFCD\n  #mount d CD\n[serial]\nmount d DFCD\n"}},
     nullptr},
    {"an overlay or a floppy, then a folder that does not exist, then the CD",
     {{"inst/dosbox.conf", AUTOEXEC +
                               "mount d ..\\CD -t overlay\nmount d ..\\CD -t floppy\n"
                               "mount d nowhere\nmount c ..\\CD\nmount d \\CD\nmount d DFCD\n"}},
     "inst/DFCD"},
    {"what does not parse",
     {{"inst/dosbox.conf", AUTOEXEC + "mount d \"DFCD\nmount dd DFCD\nmount d\nmount d DFCD -t\n"
                                      "mounts d DFCD\nmount 4 DFCD\n"}},
     nullptr},
    // Not in the order of names without regard to case, which would start
    // with a.conf.
    {"files in byte order of their names, .conf in any case",
     {{"inst/d.conf", AUTOEXEC + "mount d DFCD\n"},
      {"inst/C.CONF", AUTOEXEC + "mount d ..\\CD\n"},
      {"inst/a.conf", AUTOEXEC + "mount d DFCD\n"},
      {"inst/B.conf", AUTOEXEC + "mount d game\\CD\n"},
      {"inst/A.conf.bak", AUTOEXEC + "mount d DFCD\n"}},
     "inst/game/CD"},
    {"the game directory before its parent",
     {{"inst/a.conf", AUTOEXEC + "mount d DFCD\n"},
      {"inst/game/z.conf", AUTOEXEC + "mount d CD\n"}},
     "inst/game/CD"},
    {"a file over 64 KiB passed over whole, one of 64 KiB read",
     {{"inst/a.conf", AUTOEXEC + "mount d ..\\CD\n" + std::string(65536, '#')},
      {"inst/b.conf", (AUTOEXEC + "mount d DFCD\n").append(65536 - AUTOEXEC.size() - 13, '\n')}},
     "inst/DFCD"},
};

class DosboxConf : public ::testing::Test {
 protected:
  TEMP_DIR t;

  void make_tree() {
    remove_tree(t / "inst");
    remove_tree(t / "CD");
    for (const char* dir : {"inst/DFCD", "inst/DF CD", "inst/game/CD", "CD"}) make_dirs(t / dir);
    std::remove((t / "dosbox.conf").c_str());
  }

  // Where D:\x leads, or "" when D: does not exist.
  std::string d_x() {
    PLAT_STRING path;
    return plat_resolve_path("D:\\x", path) ? std::string(path.c_str()) : std::string();
  }
};

TEST_F(DosboxConf, EachCaseMapsItsFolder) {
  for (const CASE& c : cases) {
    make_tree();
    for (const CONF& conf : c.confs) write_whole(t / conf.where, conf.text);
    CWD_GUARD cwd(t / "inst/game");
    EXPECT_EQ(d_x(), c.folder ? sys(t / c.folder + "/x") : "") << c.what;
    PLAT_STRING image;
    EXPECT_FALSE(plat_drive_image('d', image)) << c.what;
  }
}

// An absolute path is the system's own; an image is named as the line
// writes it, and decides even when the file is not there.
TEST_F(DosboxConf, AbsolutePathsAndImages) {
  make_tree();
  write_whole(t / "inst/dosbox.conf", AUTOEXEC + "mount d \"" + sys(t / "CD") + "\"\n" +
                                          "imgmount e \"..\\cd\\DAGGER.ISO\" -t iso\n" +
                                          "mount e DFCD\nimgmount d x.iso\n");
  CWD_GUARD cwd(t / "inst/game");
  EXPECT_EQ(d_x(), sys(t / "CD/x"));
  PLAT_STRING image;
  EXPECT_FALSE(plat_drive_image('D', image));
  ASSERT_TRUE(plat_drive_image('e', image));
  EXPECT_EQ(std::string(image.c_str()), "..\\cd\\DAGGER.ISO");
  PLAT_STRING path;
  EXPECT_FALSE(plat_resolve_path("E:\\x", path));
  EXPECT_FALSE(plat_drive_image('?', image));
  EXPECT_FALSE(plat_drive_image('f', image));
}

}  // namespace
