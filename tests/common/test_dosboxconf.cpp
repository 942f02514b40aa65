// The drives that DOSBox configurations beside the game mount. One table of
// lines, each with the folder D: stands for then, holds for the reader on
// both systems; where DOSBox itself is installed (Debian's, run headless),
// the same table is held against what DOSBox mounts.
//
// The store layout: t/inst is the install folder, holding the
// configuration, the game t/inst/DAGGER, the CD's files t/inst/DFCD and the
// launcher's folder t/inst/DOSBOX; t/DFCD is a decoy above the install.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child.h"
#include "env_var.h"
#include "platform.h"

namespace {

const char* const IMAGE = "image";  // D: is the disc image inst/cd.iso
const char* const NONE = nullptr;   // nothing mounts D:

struct CASE {
  const char* what;
  std::string text;    // of inst/dosbox.conf
  const char* expect;  // below t, IMAGE or NONE
  // Where DOSBox 0.74 differs, and why; the reader's choice is harmless.
  const char* dosbox_differs = nullptr;
  const char* dosbox_expect = nullptr;
  const char* game = "inst/DAGGER";  // where the tool runs
  const char* cwd = nullptr;         // where DOSBox runs, when not there
  const char* conf = "inst/dosbox.conf";
};

const std::string A = "[autoexec]\n";

// "\" separates in DOSBox for Windows; Linux's DOSBox is given "/" instead.
const CASE cases[] = {
    {"a store line", A + "mount D \"..\\DFCD\" -t cdrom -label Daggerfall\n", "inst/DFCD"},
    {"@ before the command", A + "@mount d ../DFCD\n", "inst/DFCD"},
    {"@ and blanks", A + "  @ mount d ../DFCD\n", "inst/DFCD"},
    {"an image with @", A + "@imgmount d \"../cd.iso\" -t iso -fs iso\n", IMAGE},
    {"a redirection glued to the path", A + "mount d ../DFCD>nul\n", "inst/DFCD"},
    {"redirections and a pipe", A + "mount d ../DFCD >> x.txt <y | echo\n", "inst/DFCD"},
    {"an option with no value at the end", A + "mount d ../DFCD -label\n", "inst/DFCD"},
    {"options before and after, flags",
     A + "mount -t cdrom d ../DFCD -ioctl -ro -usecd 0 -label \"Dagger fall\"\n", "inst/DFCD"},
    {"an option with a value before the letter", A + "mount -label x d ../DFCD\n", NONE},
    {"a flag before the letter", A + "mount -ro d ../DFCD\nmount -label \"x y\" -t cdrom d CD\n",
     NONE},
    {"sizes and a type before the letter",
     A + "mount -t cdrom -freesize 10 -size 512,1,2,3 d ../DFCD\n", "inst/DFCD"},
    {"the program by its file", A + "z:\\mount.com d ../DFCD\n", "inst/DFCD"},
    {"a guard that holds", A + "if exist mount.com mount d ../DFCD\n", "inst/DFCD"},
    {"a guard that fails", A + "IF EXIST nothing.com mount d ../DFCD\n", NONE},
    {"a negated guard", A + "if not exist nothing.com mount d ../DFCD\n", "inst/DFCD"},
    {"a guard on a drive mounted before",
     A + "mount c \"../DF CD\"\nif exist c:\\WHO.TXT mount d CD\n", "inst/DAGGER/CD"},
    {"unmounted, then mounted again", A + "mount d ../DFCD\nmount -u d\nmount d CD\n",
     "inst/DAGGER/CD"},
    {"a second mount of a letter is refused", A + "mount d ../DFCD\nmount d CD\n", "inst/DFCD"},
    {"a folder that is not there", A + "mount d nowhere\nmount d CD\n", "inst/DAGGER/CD"},
    {"an image that is not there", A + "imgmount d nowhere.iso -t iso\nmount d CD\n",
     "inst/DAGGER/CD"},
    {"an image that is a folder", A + "imgmount d ../DFCD -t iso\nmount d CD\n", "inst/DAGGER/CD"},
    {"an image without a CD's type", A + "imgmount d ../cd.iso\nmount d CD\n", "inst/DAGGER/CD"},
    {"an unmounted image", A + "imgmount d ../cd.iso -t cdrom\nmount -u d\nmount d CD\n",
     "inst/DAGGER/CD"},
    {"CD drives only on letters next to each other",
     A + "mount f ../DFCD -t cdrom\nmount d CD -t cdrom\nmount e CD -t cdrom\n"
         "mount d CD -t cdrom\nmount -u d\nmount -u e\nmount d ../DFCD\n",
     "inst/DFCD"},
    {"an image is a CD drive too",
     A + "mount f ../DFCD -t cdrom\nimgmount d ../cd.iso -t iso\n"
         "mount d CD\n",
     "inst/DAGGER/CD"},
    {"a floppy of a folder", A + "mount d ../DFCD -t floppy\n", "inst/DFCD"},
    {"an overlay, a type mount refuses", A + "mount d ../DFCD -t overlay\nmount d ../DFCD -t iso\n",
     NONE},
    {"a type in capitals", A + "mount d ../DFCD -T CDROM\n", NONE},
    {"an image's type in capitals", A + "imgmount d ../cd.iso -T ISO\nmount d CD\n",
     "inst/DAGGER/CD"},
    {"an image of the ISO file system", A + "imgmount d ../cd.iso -fs iso\n", IMAGE},
    {"an image found on a drive mounted before", A + "mount c ..\nimgmount d c:\\cd.iso -t iso\n",
     IMAGE},
    {"an image found on the current drive", A + "mount c ..\nc:\nimgmount d cd.iso -t iso\n",
     IMAGE},
    {"a cue sheet whose BIN is missing", A + "imgmount d ../lost.cue -t iso\nmount d CD\n",
     "inst/DAGGER/CD"},
    // The batch.
    {"goto jumps past lines", A + "goto found\nmount d CD\n:found\nmount d ../DFCD\n", "inst/DFCD"},
    {"a label in any case, after blanks and =",
     A + "goto :Here\nmount d CD\n: =HERE x\nmount d ../DFCD\n", "inst/DFCD"},
    {"goto back to a label before",
     A + "goto two\n:one\nmount d CD\ngoto end\n:two\n"
         "mount d ../DFCD\nmount -u d\ngoto one\n:end\n",
     "inst/DAGGER/CD"},
    {"call runs the command", A + "call mount d ../DFCD\n", "inst/DFCD"},
    {"set, then the variable", A + "set CDDIR=../DFCD\nmount d %cddir%\n", "inst/DFCD"},
    {"a variable not set is nothing", A + "mount d ../DF%NONE%CD\n", "inst/DFCD"},
    {"set again, and unset", A + "set X=CD\nset x=../DFCD\nset Y=CD\nset y=\nmount d %X%%Y%\n",
     "inst/DFCD"},
    {"if exist a folder's nul", A + "mount c ..\nif exist c:\\DFCD\\nul mount d ../DFCD\n",
     "inst/DFCD"},
    {"if exist a missing folder's nul",
     A + "mount c ..\nif exist c:\\NOWHERE\\nul mount d ../DFCD\nmount d CD\n", "inst/DAGGER/CD"},
    {"if exist never climbs above a drive's root",
     A + "mount c ../DFCD\nif exist c:\\..\\DAGGER\\nul mount d CD\n"
         "if exist c:\\..\\..\\WHO.TXT mount d ../DFCD\n",
     "inst/DFCD"},
    {"if exist cuts each part to 8.3 and drops blanks",
     A + "mount c ../..\nif exist c:\\INST\\WHO.TXTXYZ mount d CD\n"
         "if exist \"c:\\INST\\DF CD\\WHO.TXT\" mount -u d\n"
         "if exist c:\\INST\\DAGGER\\ARENA2XYZ\\nul mount d CD\n"
         "if not exist c:\\INST\\WHO.TEXT mount d ../DFCD\n",
     "inst/DFCD"},
    {"if exist with a byte DOS refuses, or a name ending in \\",
     A + "mount c ..\nif exist c:\\DFCD\\ mount d CD\nif exist c:\\DF:CD\\nul mount d CD\n"
         "mount d ../DFCD\n",
     "inst/DFCD"},
    {"if exist on a drive not mounted", A + "if not exist q:\\nul mount d ../DFCD\n", "inst/DFCD"},
    {"a failed mount leaves errorlevel 0",
     A + "mount d nowhere\nif errorlevel 1 mount d ../DFCD\nif not errorlevel 1 mount d CD\n",
     "inst/DAGGER/CD"},
    {"if errorlevel 0 always holds", A + "if errorlevel 0 mount d ../DFCD\n", "inst/DFCD"},
    {"a guarded exit that does not end the run", A + "if exist nothing.com exit\nmount d ../DFCD\n",
     "inst/DFCD"},
    {"if a==b", A + "set A=x\nif %A%==x mount d ../DFCD\nif not x==x mount d CD\n", "inst/DFCD"},
    {"the current drive changed", A + "mount e ..\ne:\nif exist DFCD\\nul mount d ../DFCD\n",
     "inst/DFCD"},
    {"the current drive back to Z: once unmounted",
     A + "mount e ..\ne:\nmount -u e\nif exist mount.com mount d ../DFCD\n", "inst/DFCD"},
    {"cd, then names against the current folder",
     A + "mount c ..\nc:\ncd DAGGER\nif exist CD\\nul mount d CD\nif exist WHO.TXT mount d "
         "../DFCD\n",
     "inst/DAGGER/CD"},
    {"cd.. and cd\\, a folder not there leaves it",
     A + "mount c ..\nc:\ncd DAGGER\\CD\ncd..\n"
         "cd nowhere\nif exist CD\\nul mount e ../DFCD\ncd\\\nif exist DFCD\\nul mount d ../DFCD\n",
     "inst/DFCD"},
    {"cd on a drive that is not current",
     A + "mount c ..\ncd c:DAGGER\nif exist c:CD\\nul mount d CD\n", "inst/DAGGER/CD"},
    {"an image found above a drive's current folder",
     A + "mount c ..\nc:\ncd DAGGER\nimgmount d ..\\..\\cd.iso -t iso\n", IMAGE},
    {"a drive that is not mounted is not current", A + "q:\nif exist mount.com mount d ../DFCD\n",
     "inst/DFCD"},
    {"a section it does not know, inside [autoexec]", A + "[weird]\nmount d ../DFCD\n",
     "inst/DFCD"},
    {"a section it does not know, before", "[weird]\nmount d ../DFCD\n" + A, NONE},
    {"a known section ends [autoexec]", A + "[sdl]\nmount d ../DFCD\n", NONE},
    {"sections in any case, [autoexec] again",
     "[AutoExec]\r\nmount d nowhere\r\n[sdl]\r\n[AUTOEXEC]\r\nmount d ../DFCD\r\n", "inst/DFCD"},
    {"comments", A + "# mount d ../DFCD\n%mount d ../DFCD\nrem mount d ../DFCD\n", NONE},
    {"a byte-order mark before [autoexec]", "\xEF\xBB\xBF" + A + "mount d ../DFCD\n", NONE},
    {"a byte-order mark before a comment", "\xEF\xBB\xBF# x\n" + A + "mount d ../DFCD\n",
     "inst/DFCD"},
    {"quotes hold blanks", A + "mount d \"../DF CD\"\n", "inst/DF CD"},
    {"a quote inside a word is part of it", A + "mount d ../\"DF CD\"\n", NONE},
    {"a closing quote ends the word", A + "mount d \"../DF CD\"x\n", "inst/DF CD"},
    {"a quote not closed runs to the end", A + "mount d \"../DFCD\n", "inst/DFCD"},
    {"tabs do not separate words", A + "mount\td\t../DFCD\n", NONE},
    {"a letter with a colon, in capitals", A + "MOUNT D: ../DFCD\n", "inst/DFCD"},
    {"what does not parse", A + "mount dd ../DFCD\nmount d\nmount D:\\ ../DFCD\nmount 4 ../DFCD\n",
     NONE},
    {"the user's home", A + "mount d ~/hcd\n", "home/hcd"},
    {"the game directory first", A + "mount d CD\n", "inst/DAGGER/CD"},
    {"the configuration's folder last", A + "mount d DFCD\n", "inst/DFCD",
     "from the game directory it is not there; -pr would find it", "(none)"},
    {"any case on disk", A + "mount d ../dfcd\n", "inst/DFCD",
     "Linux's DOSBox keeps the case; DOSBox for Windows finds it", "(none)"},
    {"no decoy above the install folder", A + "mount d ../DECOY\n", NONE},
    {"a line may name a folder above the install", A + "mount d ../../DFCD\n", "DFCD"},
    {"a game at the install's root, its launcher's folder", A + "mount d ../DFCD\n", "inst/DFCD",
     nullptr, nullptr, "inst", "inst/DOSBOX"},
    {"a configuration in the game directory climbs above it", A + "mount d ../DFCD\n", "inst/DFCD",
     nullptr, nullptr, "inst/DAGGER", nullptr, "inst/DAGGER/dosbox.conf"},
    {"no decoy below the game for a climbing path", A + "mount d ../DECOY\n", NONE, nullptr,
     nullptr, "inst/DAGGER", nullptr, "inst/DAGGER/dosbox.conf"},
    {"an absolute path", A + "mount d \"{t}/DFCD\"\n", "DFCD"},
    {"the run ends at exit", A + "mount d ../DFCD\nmount -u d\nexit\nmount d CD\n", NONE,
     "the lines after exit never run, nor would the test's"},
    {"more lines than DOSBox's AUTOEXEC.BAT holds: nothing runs",
     A + "mount d ../DFCD\n" +
         [] {
           std::string lines;
           for (int i = 0; i < 80; ++i) lines += "rem " + std::string(60, 'x') + "\n";
           return lines;
         }(),
     NONE},
    {"a goto that loops for ever ends", A + "mount d ../DFCD\n:again\ngoto again\n", "inst/DFCD",
     "DOSBox would hang"},
    {"a goto whose label is not there ends the batch", A + "goto nowhere\nmount d CD\n", NONE,
     "DOSBox would wait at its prompt"},
};

// The folders that exist, each with a file naming it.
const char* const FOLDERS[] = {
    "DFCD",           "DECOY",       "inst/DFCD", "inst/DF CD",         "inst/DAGGER",
    "inst/DAGGER/CD", "inst/DOSBOX", "home/hcd",  "inst/DAGGER/ARENA2", "inst/DAGGER/DECOY"};

// A layout of its own for each case: the reader keeps its answer for as
// long as the game directory's path stays, and a removed temporary folder's
// name may come again.
class STORE {
 public:
  STORE() : path_(root() / std::to_string(++count())) { make_dirs(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  static const TEMP_DIR& root() {
    static const TEMP_DIR dir;
    return dir;
  }
  static int& count() {
    static int n = 0;
    return n;
  }
  std::string path_;
};

std::string filled(std::string text, const STORE& t) {
  const size_t at = text.find("{t}");
  if (at != std::string::npos) text.replace(at, 3, t.path());
  return text;
}

void make_store(const STORE& t, const CASE& c) {
  for (const char* folder : FOLDERS) {
    make_dirs(t / folder);
    write_whole(t / folder + "/WHO.TXT", folder);
  }
  write_whole(t / "inst/cd.iso", "an image");
  write_whole(t / "inst/lost.cue",
              "FILE \"LOST.BIN\" BINARY\n  TRACK 01 MODE1/2352\n"
              "    INDEX 01 00:00:00\n");
  write_whole(t / c.conf, filled(c.text, t));
}

// What the reader makes of D:, as the expectation is written.
std::string reader_answer(const STORE& t, const char* game) {
  CWD_GUARD cwd(t / game);
  PLAT_DRIVE_ORIGIN origin;
  if (!plat_drive_origin('d', origin)) return "(failed)";
  switch (origin.from) {
    case PLAT_DRIVE_FROM::CONF_IMAGE:
      return IMAGE;
    case PLAT_DRIVE_FROM::CONF_FOLDER: {
      PLAT_STRING path;
      return plat_resolve_path("D:\\WHO.TXT", path) ? read_whole(path.c_str()) : "(no path)";
    }
    default:
      return "(none)";
  }
}

std::string expected(const char* folder) { return folder ? folder : "(none)"; }

TEST(DosboxConf, EachLineMountsItsFolder) {
  for (const CASE& c : cases) {
    STORE t;
    make_store(t, c);
    ENV_VAR home("HOME", sys(t / "home"));
    EXPECT_EQ(reader_answer(t, c.game), expected(c.expect)) << c.what;
  }
}

// The files around the game: the game directory's before its parent's and
// its DOSBOX folder; the files of a folder, in byte order of their names,
// one batch; the first folder that leaves D: mounted decides.
struct FILES {
  const char* what;
  std::vector<std::pair<const char*, std::string>> confs;
  const char* expect;
  // Where DOSBox, given the files of one folder in the reader's order, is
  // started to hold it against the same answer; null: not run.
  const char* dosbox_cwd = nullptr;
};
const FILES files[] = {
    {"byte order of names, .conf in any case",
     {{"inst/d.conf", A + "mount d ../DFCD\n"},
      {"inst/C.CONF", A + "mount d ../../DFCD\n"},
      {"inst/a.conf", A + "mount d ../DFCD\n"},
      {"inst/B.conf", A + "mount d CD\n"},
      {"inst/A.conf.bak", A + "mount d ../DFCD\n"}},
     "inst/DAGGER/CD",
     "inst/DAGGER"},
    {"the game directory before its parent",
     {{"inst/a.conf", A + "mount d ../DFCD\n"}, {"inst/DAGGER/z.conf", A + "mount d CD\n"}},
     "inst/DAGGER/CD"},
    {"a file that mounts nothing in the end",
     {{"inst/a.conf", A + "mount d ../DFCD\nmount -u d\n"}, {"inst/b.conf", A + "mount d CD\n"}},
     "inst/DAGGER/CD",
     "inst/DAGGER"},
    {"a folder's files are one batch: a second file unmounts the first's",
     {{"inst/a.conf", A + "mount d ../DFCD\n"}, {"inst/b.conf", A + "mount -u d\nmount d CD\n"}},
     "inst/DAGGER/CD",
     "inst/DAGGER"},
    {"a goto in one file, its label in the next",
     {{"inst/a.conf", A + "goto two\nmount d CD\n"},
      {"inst/b.conf", "[sdl]\nmount d CD\n" + A + ":two\nmount d ../DFCD\n"}},
     "inst/DFCD",
     "inst/DAGGER"},
    {"a goto whose label is not there ends the folder's batch",
     {{"inst/DAGGER/c.conf", A + "goto nowhere\nmount d CD\n"},
      {"inst/a.conf", A + "mount d ../DFCD\n"}},
     "inst/DFCD"},
    {"a DOSBOX folder beside the game, in any case",
     {{"inst/DosBox/dosbox.conf", A + "mount d ..\\DFCD\n"}},
     "inst/DFCD",
     "inst/DosBox"},
    {"the parent's files before the DOSBOX folder beside the game",
     {{"inst/DOSBOX/dosbox.conf", A + "mount d ../DFCD\n"}, {"inst/x.conf", A + "mount d CD\n"}},
     "inst/DAGGER/CD"},
    {"a DOSBOX folder beside the parent",
     {{"DOSBOX/dosbox.conf", A + "mount d ../inst/DFCD\n"}},
     "inst/DFCD",
     "DOSBOX"},
    {"two up, from the grandparent", {{"dosbox.conf", A + "mount d inst/DFCD\n"}}, "inst/DFCD"},
    {"a file over 64 KiB passed over whole, one of 64 KiB read",
     {{"inst/a.conf", A + "mount d ../../DFCD\n" + std::string(65536, '#')},
      {"inst/b.conf", (A + "mount d ../DFCD\n").append(65536 - A.size() - 16, '\n')}},
     "inst/DFCD"},
};

// The store with the case's files in place of inst/dosbox.conf.
void make_files(const STORE& t, const FILES& f) {
  make_store(t, CASE{f.what, "", nullptr});
  std::remove((t / "inst/dosbox.conf").c_str());
  std::filesystem::remove_all(sys(t / "inst/DOSBOX"));
  for (const auto& conf : f.confs) {
    const std::string path = t / conf.first;
    make_dirs(path.substr(0, path.rfind('/')));
    write_whole(path, conf.second);
  }
}

TEST(DosboxConf, TheFirstFolderThatMountsTheDriveDecides) {
  for (const FILES& f : files) {
    STORE t;
    make_files(t, f);
    EXPECT_EQ(reader_answer(t, "inst/DAGGER"), expected(f.expect)) << f.what;
  }
}

// The answer holds for the run: a configuration changed meanwhile is not
// read again while the game directory stays.
TEST(DosboxConf, ReadOncePerGameDirectory) {
  STORE t;
  make_store(t, CASE{"", A + "mount d ../DFCD\n", nullptr});
  CWD_GUARD cwd(t / "inst/DAGGER");
  PLAT_DRIVE_ORIGIN origin;
  ASSERT_TRUE(plat_drive_origin('D', origin));
  EXPECT_EQ(origin.from, PLAT_DRIVE_FROM::CONF_FOLDER);
  EXPECT_EQ(std::string(origin.conf.c_str()), sys(t / "inst/dosbox.conf"));
  EXPECT_EQ(origin.line, 2u);
  const std::string first = origin.where.c_str();
  write_whole(t / "inst/dosbox.conf", A + "mount d CD\n");
  ASSERT_TRUE(plat_drive_origin('d', origin));
  EXPECT_EQ(std::string(origin.where.c_str()), first);
  EXPECT_FALSE(plat_drive_origin('?', origin));
}

#ifndef _WIN32

// A configuration that another user may write is no configuration of this
// user's: passed over, with its name shown with its control bytes escaped.
TEST(DosboxConf, OthersMayWriteIsPassedOver) {
  for (const mode_t mode : {0666, 0620}) {
    STORE t;
    make_store(t, CASE{"", A + "mount d ../DFCD\n", nullptr});
    const std::string conf = t / "inst/dosbox.conf";
    ASSERT_EQ(chmod(conf.c_str(), mode), 0);
    CWD_GUARD cwd(t / "inst/DAGGER");
    PLAT_DRIVE_ORIGIN origin;
    ASSERT_TRUE(plat_drive_origin('D', origin));
    EXPECT_EQ(origin.from, PLAT_DRIVE_FROM::NONE) << mode;
    ASSERT_EQ(origin.passed.size(), 1u);
    EXPECT_STREQ(origin.passed[0].why, "may be written by other users");
  }
}

// Linux's DOSBox is given "/" where DOSBox for Windows takes "\".
std::string for_linux(std::string text) {
  for (size_t at; (at = text.find("..\\")) != std::string::npos;) text[at + 2] = '/';
  return text;
}

// Debian's DOSBox, run headless in the layout as a launcher runs it, is
// given a probe of its own after the case's files: it writes what DOSBox
// sees on D: into the folder it mounts as Y:.
std::string write_probe(const STORE& t) {
  make_dirs(t / "out");
  // No MIDI: DOSBox would look for a sequencer and say it found none.
  write_whole(t / "out/probe.conf", "[midi]\nmpu401=none\nmididevice=none\n" + A + "mount y " +
                                        t / "out" + "\ncopy d:\\WHO.TXT y:\\R.TXT\nexit\n");
  return t / "out/probe.conf";
}

// Started from this thread alone, its output to nowhere, in the folder a
// launcher starts it in, with the files of one folder as its -conf files;
// -1 when it cannot be started.
pid_t start_dosbox(const STORE& t, std::vector<std::string> confs, const std::string& dir) {
  std::vector<std::string> env = {"HOME=" + t / "home", "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  confs.push_back(write_probe(t));
  std::string program = "/usr/bin/dosbox", conf_option = "-conf", exit_option = "-exit";
  std::vector<char*> argv = {program.data()};
  for (std::string& conf : confs) {
    argv.push_back(conf_option.data());
    argv.push_back(conf.data());
  }
  argv.push_back(exit_option.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t start_dosbox(const STORE& t, const CASE& c) {
  write_whole(t / c.conf, for_linux(filled(c.text, t)));
  return start_dosbox(t, {t / c.conf}, t / (c.cwd ? c.cwd : c.game));
}

// A folder's files as the reader takes them: the names ending in ".conf",
// in any case, in byte order.
pid_t start_dosbox(const STORE& t, const FILES& f) {
  std::vector<std::string> confs;
  for (const auto& conf : f.confs) {
    const std::string name = conf.first;
    std::string end = name.substr(name.size() > 5 ? name.size() - 5 : 0);
    for (char& ch : end) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    write_whole(t / name, for_linux(conf.second));
    if (end == ".conf") confs.push_back(t / name);
  }
  std::sort(confs.begin(), confs.end());
  return start_dosbox(t, confs, t / f.dosbox_cwd);
}

std::string dosbox_answer(const STORE& t, pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "(dosbox failed)";
  }
  std::string seen = read_whole(t / "out/R.TXT");
  seen.erase(std::remove(seen.begin(), seen.end(), '\r'), seen.end());
  seen.erase(std::remove(seen.begin(), seen.end(), '\n'), seen.end());
  return seen.empty() ? "(none)" : seen;
}

// A real image for DOSBox, holding a file that names it.
void make_image(const STORE& t) {
  make_dirs(t / "iso");
  write_whole(t / "iso/WHO.TXT", IMAGE);
  run_program("/usr/bin/genisoimage", {"-quiet", "-o", t / "inst/cd.iso", t / "iso"});
}

TEST(DosboxConf, DosboxMountsTheSameFolders) {
  if (!path_exists("/usr/bin/dosbox") || !path_exists("/usr/bin/genisoimage")) {
    GTEST_SKIP() << "dosbox or genisoimage is not installed (scripts/deps installs both)";
  }
  // Each run takes DOSBox most of a second: all of them at once, started
  // from this one thread.
  std::vector<STORE> stores(std::size(cases) + std::size(files));
  std::vector<pid_t> runs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    make_store(stores[i], cases[i]);
    make_image(stores[i]);
    // A case DOSBox would never end (or whose end says nothing) is not run.
    const bool runs_out = cases[i].dosbox_differs && !cases[i].dosbox_expect;
    runs.push_back(runs_out ? -1 : start_dosbox(stores[i], cases[i]));
  }
  for (size_t i = 0; i < std::size(files); ++i) {
    const FILES& f = files[i];
    STORE& t = stores[std::size(cases) + i];
    if (!f.dosbox_cwd) continue;
    make_files(t, f);
    make_image(t);
    runs.push_back(start_dosbox(t, f));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE& c = cases[i];
    const std::string seen = dosbox_answer(stores[i], runs[i]);
    if (!c.dosbox_differs) {
      EXPECT_EQ(seen, expected(c.expect)) << c.what;
    } else if (c.dosbox_expect) {
      EXPECT_EQ(seen, c.dosbox_expect) << c.what << ": " << c.dosbox_differs;
    }
  }
  for (size_t i = 0, run = std::size(cases); i < std::size(files); ++i) {
    if (!files[i].dosbox_cwd) continue;
    EXPECT_EQ(dosbox_answer(stores[std::size(cases) + i], runs[run++]), expected(files[i].expect))
        << files[i].what;
  }
}

#endif

}  // namespace
