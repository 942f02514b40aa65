// The tool in places it shares with others: it writes only the palettes it
// means to, for the user it runs as, takes from a CD only what a CD of the
// game holds, and says so when its report cannot be delivered. Cases that
// need a second account run as root in a scene under /tmp and skip
// otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "child.h"
#include "dagpal.h"
#include "foreign.h"
#include "generr.h"
#include "lumentor_reference.h"
#include "posix/acl.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;

const char SAVE_REFUSED[] = "   Error saving palette '%s'       Failed to open file!\n";
const char LOAD_REFUSED[] = "   Error loading palette '%s'       Failed to open file!\n";
const char COPY_FAILED[] = "   Error: Could not copy files!\n\n";
const int OLDPAL = 8;  // ARENA2\OLDPAL.PAL, the file the CD cases tamper with
const int MAP = 6;     // ARENA2\MAP.PAL

// What an adjust run by 1.5 writes when the files of refused fail to save
// (or, given LOAD_REFUSED, to load).
std::string adjust_output(const std::vector<int>& refused = {},
                          const char* refusal = SAVE_REFUSED) {
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const GAME_FILE& f = game_files()[i];
    const bool fails = std::find(refused.begin(), refused.end(), i) != refused.end();
    out += fails ? format(refusal, f.tool_path) : saved_line(f);
  }
  return out + "\n";
}

// What a restore run writes when the copy of file failing (or none, -1) fails.
std::string restore_output(int failing = -1) {
  std::string out;
  for (int i = 0; i < 10; ++i) {
    out += copy_line(game_files()[i]);
    if (i == failing) return out + COPY_FAILED;
  }
  return out;
}

struct OWNERSHIP {
  unsigned uid, gid, mode;
  bool operator==(const OWNERSHIP&) const = default;
};

OWNERSHIP ownership(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {0, 0, 0};
  return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// A game and a CD laid out as the real one (DAGGER\ARENA2\..., DATA at its
// root) in a scene another account can reach.
class ContainmentTest : public ::testing::Test {
 protected:
  FOREIGN_SCENE scene{LUMENTOR_BIN};
  std::string game = scene / "game";
  std::string cd = scene / "cd";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};

  void SetUp() override {
    make_game(game);
    make_game(cd + "/DAGGER", 100);
    fs::rename(cd + "/DAGGER/DATA", cd + "/DATA");
  }

  std::string at(int i) const { return game + "/" + game_files()[i].disk_path; }
  std::string on_cd(int i) const { return cd + "/DAGGER/" + game_files()[i].disk_path; }

  // Skips the test unless another account can be used.
  bool other(FOREIGN_USER& user) {
    std::string why;
    if (other_user(user, why)) return true;
    std::cout << "[  SKIPPED ] " << why << "\n";
    return false;
  }
};

// Root runs the tool in a game whose ARENA2 another user may write, and that
// user has put a link to a file only root may read in place of a palette:
// the adjust mode does not even load it, the restore does not replace it.
TEST_F(ContainmentTest, LinksAnotherUserPlantedAreNotFollowed) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const std::string secret = scene / "secret";
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "adjust");
    remove_tree(game);
    make_game(game);
    write_whole(secret, std::string(768, 'S'));  // a palette's size, so it loads
    chmod(secret.c_str(), 0600);
    scene.chown_tree(game + "/ARENA2", own_user());
    fs::remove(at(MAP));
    scene.make_link(secret, at(MAP), user);
    scene.chown_tree(game + "/ARENA2", user);
    const TREE before = snapshot_tree(game);
    const CHILD_RESULT r = scene.run(
        game, restore ? std::vector<std::string>{"/ue"} : std::vector<std::string>{"1.5"}, drive_e);
    EXPECT_EQ(r.out, restore ? restore_output(MAP) : adjust_output({MAP}, LOAD_REFUSED));
    EXPECT_EQ(r.status, restore ? 0 : 1);
    EXPECT_EQ(read_whole(secret), std::string(768, 'S'));
    EXPECT_EQ(ownership(secret).mode, 0600u);
    EXPECT_EQ(snapshot_tree(game).at("ARENA2/MAP.PAL"), before.at("ARENA2/MAP.PAL"));
  }
}

// A user who may not write root's palettes does not replace them, though
// the directories are open to everyone.
TEST_F(ContainmentTest, FilesTheUserMayNotWriteStay) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  for (const std::string& d : {game, game + "/ARENA2", game + "/DATA"}) chmod(d.c_str(), 0777);
  const TREE before = snapshot_tree(game);
  const CHILD_RESULT r = scene.run_as(user, game, {"1.5"});
  EXPECT_EQ(r.out, adjust_output({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");  // nothing kept for a refused save
  EXPECT_EQ(ownership(at(0)).uid, own_user().uid);
}

// Root rewriting another user's file keeps its owner and every bit of its
// mode, the set-ID bits included.
TEST_F(ContainmentTest, RewrittenFileKeepsOwnerAndEveryModeBit) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const std::string bytes = read_whole(at(MAP));
  scene.make_file(at(MAP), bytes, user, 06755);
  chmod(at(MAP).c_str(), 06755);  // as the owner set it (a change of owner clears it)
  const CHILD_RESULT r = scene.run(game, {"1.5"});
  EXPECT_EQ(r.out, adjust_output());
  EXPECT_EQ(read_whole(at(MAP)), reference_adjusted(bytes, 1.5f));
  EXPECT_EQ(ownership(at(MAP)), (OWNERSHIP{user.uid, user.gid, 06755}));
}

// A rewritten file keeps its group as well as its owner, its set-ID bits
// with them: root keeps both; a file whose group its user may not give back
// is refused, rather than handed to the user's own group. An existing
// picture target is kept alike.
TEST_F(ContainmentTest, RewrittenFileKeepsItsGroup) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const FOREIGN_USER root = own_user();
  const unsigned GROUP = 4242;  // a group neither account belongs to
  struct CASE {
    const char* name;
    bool owned_by_user, run_by_user;
    unsigned mode;
    OWNERSHIP want;
    bool saved;
  } cases[] = {
      {"root rewrites another's", true, false, 02755, {user.uid, GROUP, 02755}, true},
      {"root rewrites its own", false, false, 02755, {root.uid, GROUP, 02755}, true},
      {"a user outside the group", true, true, 02775, {user.uid, GROUP, 02775}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    remove_tree(game);
    make_game(game);
    // A user's run needs the game directory for its lock, and ARENA2 for its saves.
    if (c.run_by_user) {
      scene.chown_tree(game + "/ARENA2", user);
      ASSERT_EQ(chown(game.c_str(), user.uid, user.gid), 0);
    }
    const std::string bytes = read_whole(at(MAP));
    const unsigned owner = c.owned_by_user ? user.uid : root.uid;
    ASSERT_EQ(chown(at(MAP).c_str(), owner, GROUP), 0);
    ASSERT_EQ(chmod(at(MAP).c_str(), c.mode), 0);
    const CHILD_RESULT r =
        c.run_by_user ? scene.run_as(user, game, {"1.5"}) : scene.run(game, {"1.5"});
    EXPECT_EQ(read_whole(at(MAP)), c.saved ? reference_adjusted(bytes, 1.5f) : bytes) << r.out;
    EXPECT_EQ(ownership(at(MAP)), c.want);
    if (!c.saved) {
      EXPECT_EQ(r.out, adjust_output({5, MAP}));  // DATA stays root's, as it was
    }
  }
  const std::string shot = game + "/shot.png";
  scene.make_file(shot, "old", user, 0664);
  ASSERT_EQ(chown(shot.c_str(), user.uid, GROUP), 0);
  ASSERT_EQ(chmod(shot.c_str(), 02664), 0);
  scene.run(game, {"1.5", "--preview=shot.png"});
  EXPECT_NE(read_whole(shot), "old");
  EXPECT_EQ(ownership(shot), (OWNERSHIP{user.uid, GROUP, 02664}));
}

// A rewritten file keeps its access ACL (the mask stays the mask, not the
// group's bits) and its extended attributes; an ACL its directory would
// give a new file is not added; and a file whose attributes the user may
// not set is refused, as a file the user may not write.
TEST_F(ContainmentTest, RewrittenFileKeepsAclAndAttributes) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const std::string acl = acl_bytes({{USER_OBJ, 6, NONE},
                                     {USER, 6, 65534},
                                     {GROUP_OBJ, 4, NONE},
                                     {MASK, 6, NONE},
                                     {OTHER, 4, NONE}});
  if (!set_xattr(at(MAP), "user.lumentor", "kept") || !set_xattr(at(MAP), ACL, acl)) {
    GTEST_SKIP() << "the file system under " << scene.path() << " has no user xattrs or ACLs";
  }
  const std::string dir_acl = acl_bytes({{USER_OBJ, 7, NONE},
                                         {USER, 7, 65534},
                                         {GROUP_OBJ, 5, NONE},
                                         {MASK, 7, NONE},
                                         {OTHER, 5, NONE}});
  ASSERT_TRUE(set_xattr(game + "/ARENA2", DEFAULT_ACL, dir_acl));
  const unsigned plain_mode = ownership(at(OLDPAL)).mode;
  const unsigned acl_mode = ownership(at(MAP)).mode;
  ASSERT_EQ(acl_mode & 070, 060u);  // the mask shows as the group's bits

  EXPECT_EQ(scene.run(game, {"1.5"}).out, adjust_output());
  EXPECT_EQ(xattr(at(MAP), ACL), acl);
  EXPECT_EQ(xattr(at(MAP), "user.lumentor"), "kept");
  EXPECT_EQ(ownership(at(MAP)).mode, acl_mode);
  EXPECT_EQ(xattr(at(OLDPAL), ACL), "(none)");
  EXPECT_EQ(ownership(at(OLDPAL)).mode, plain_mode);

  // An attribute of the security namespace only root may set.
  remove_tree(game);
  make_game(game);
  scene.chown_tree(game + "/ARENA2", user);
  ASSERT_EQ(chown(game.c_str(), user.uid, user.gid), 0);  // for the run's lock
  ASSERT_TRUE(set_xattr(at(MAP), "security.lumentor", "root's"));
  const TREE before = snapshot_tree(game);
  const CHILD_RESULT r = scene.run_as(user, game, {"1.5"});
  EXPECT_EQ(r.out.find(format(SAVE_REFUSED, game_files()[MAP].tool_path)) != std::string::npos,
            true)
      << r.out;
  EXPECT_EQ(snapshot_tree(game).at("ARENA2/MAP.PAL"), before.at("ARENA2/MAP.PAL"));
  EXPECT_EQ(scene.run(game, {"1.5"}).out, adjust_output());
  EXPECT_EQ(xattr(at(MAP), "security.lumentor"), "root's");
}

// A user who may write root's palette through an ACL alone would become
// its owner, free to widen it: the save is refused, the file root's and as
// it was.
TEST_F(ContainmentTest, AWriterByAclDoesNotBecomeTheOwner) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  chmod(game.c_str(), 0777);
  chmod((game + "/ARENA2").c_str(), 0777);
  chmod(at(MAP).c_str(), 0664);
  const std::string acl = acl_bytes({{USER_OBJ, 6, NONE},
                                     {USER, 6, user.uid},
                                     {GROUP_OBJ, 4, NONE},
                                     {MASK, 6, NONE},
                                     {OTHER, 4, NONE}});
  if (!set_xattr(at(MAP), ACL, acl)) GTEST_SKIP() << "no ACLs under " << scene.path();
  const std::string bytes = read_whole(at(MAP));
  const OWNERSHIP was = ownership(at(MAP));
  const CHILD_RESULT r = scene.run_as(user, game, {"1.5"});
  std::vector<int> refused = ALL_TEN;  // the others are root's 0644: not the user's to write
  EXPECT_EQ(r.out, adjust_output(refused));
  EXPECT_EQ(read_whole(at(MAP)), bytes);
  EXPECT_EQ(ownership(at(MAP)), was);
  EXPECT_EQ(xattr(at(MAP), ACL), acl);
}

// A file-size limit is a failed write for the tool too: each palette's save
// fails and stands, the picture is not written, the run ends normally, and no
// temporary file, lock or kept folder is left. A standard output that meets
// the limit is one that could not be written, as on a full disk: said on
// standard error (captured here), status 0. stdout_file: standard output
// goes there, standard error to the capture.
CHILD_RESULT run_limited(const std::string& dir, rlim_t bytes,
                         const std::vector<std::string>& args,
                         const std::string& stdout_file = "") {
  return run_child([&] {
    const struct rlimit lim = {bytes, bytes};
    std::vector<char*> argv{const_cast<char*>(LUMENTOR_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!stdout_file.empty()) {
      const int out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(1, 2) < 0 || dup2(out, 1) < 0) _exit(96);
    }
    if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(98);
    signal(SIGXFSZ, SIG_DFL);
    execv(LUMENTOR_BIN, argv.data());
    _exit(97);
  });
}

TEST_F(ContainmentTest, FileSizeLimitIsAFailedWrite) {
  const TREE before = snapshot_tree(game);
  const CHILD_RESULT r = run_limited(game, 0, {"1.5"});
  EXPECT_EQ(r.status, 1) << r.out;
  std::string out;
  for (const GAME_FILE& f : game_files()) {
    out += not_kept_lines(f, WRITE_FAILED, "'" + kept_dos_name(f.disk_path) + "' could not be written");
  }
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
  const std::string report = scene.path() + "/report";
  const CHILD_RESULT filed = run_limited(game, 0, {"1.5"}, report);
  EXPECT_EQ(filed.status, 0);
  EXPECT_EQ(filed.out, "lumentor: could not write to standard output: File too large\n");
  EXPECT_EQ(read_whole(report), "");
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
  const CHILD_RESULT shot = run_limited(game, 1024, {"1.5", "--preview=shot.png"});
  EXPECT_EQ(shot.status, 0);
  const std::string tail = "   Error: Could not write preview 'shot.png'!\n";
  EXPECT_EQ(
      shot.out.size() >= tail.size() && shot.out.substr(shot.out.size() - tail.size()) == tail,
      true)
      << shot.out;
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
}

// The restore mode takes only what a CD of the game holds: a regular file of
// a palette's size, found without leaving the CD. Anything else fails the
// copy before a byte is copied, and the installed file stays.
TEST_F(ContainmentTest, RestoreTakesOnlyPalettesFromTheCd) {
  struct CASE {
    const char* name;
    void (*setup)(const std::string& file, const std::string& scene);
    bool copied;
  } cases[] = {
      {"link to a secret outside the CD",
       [](const std::string& f, const std::string& s) {
         write_whole(s + "/secret", std::string(768, 'S'));
         chmod((s + "/secret").c_str(), 0600);
         fs::remove(f);
         fs::create_symlink(s + "/secret", f);
       },
       false},
      {"relative link climbing out of the CD",
       [](const std::string& f, const std::string& s) {
         write_whole(s + "/secret", std::string(768, 'S'));
         fs::remove(f);
         fs::create_symlink("../../../secret", f);
       },
       false},
      {"a file of 64 MB",
       [](const std::string& f, const std::string&) {
         if (truncate(f.c_str(), 64LL << 20) != 0) throw std::runtime_error("truncate");
       },
       false},
      {"a file of another size",
       [](const std::string& f, const std::string&) { write_whole(f, std::string(769, 'x')); },
       false},
      {"a directory",
       [](const std::string& f, const std::string&) {
         fs::remove(f);
         make_dirs(f);
       },
       false},
      {"a named pipe",
       [](const std::string& f, const std::string&) {
         fs::remove(f);
         if (mkfifo(f.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
       },
       false},
      {"link to another palette on the CD",
       [](const std::string& f, const std::string&) {
         fs::remove(f);
         fs::create_symlink("../ARENA2/PAL.PAL", f);
       },
       true},
      {"absolute link to another palette on the CD",
       [](const std::string& f, const std::string&) {
         fs::remove(f);
         fs::create_symlink(fs::path(f).parent_path() / "PAL.PAL", f);
       },
       true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    remove_tree(cd);
    make_game(cd + "/DAGGER", 100);
    fs::rename(cd + "/DAGGER/DATA", cd + "/DATA");
    remove_tree(game);
    make_game(game);
    c.setup(on_cd(OLDPAL), scene.path());
    const TREE before = snapshot_tree(game);
    const CHILD_RESULT r = scene.run(game, {"/ue"}, drive_e);
    EXPECT_EQ(r.out, restore_output(c.copied ? -1 : OLDPAL));
    EXPECT_EQ(r.status, c.copied ? 1 : 0);
    const TREE after = without_kept(snapshot_tree(game), "");
    EXPECT_EQ(after.size(), before.size()) << tree_diff(before, after);
    EXPECT_EQ(after.at("ARENA2/OLDPAL.PAL").data,
              c.copied ? read_whole(on_cd(9)) : before.at("ARENA2/OLDPAL.PAL").data);
    EXPECT_EQ(after.at("ARENA2/OLDPAL.PAL").mode, before.at("ARENA2/OLDPAL.PAL").mode);
  }
}

// Another user's link is not read, wherever a palette is read from: the
// preview's load does not show a file only root may read, and a link on the
// CD is not copied even where it stays within the CD.
TEST_F(ContainmentTest, ReadsFollowOnlyLinksOfTheUserOrRoot) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const std::string secret = scene / "secret";
  write_whole(secret, std::string(768, 'S'));
  chmod(secret.c_str(), 0600);
  fs::remove(at(MAP));
  scene.make_link(secret, at(MAP), user);
  const CHILD_RESULT shown = scene.run(game, {"--preview", "1.5"});
  EXPECT_NE(shown.out.find(format(LOAD_REFUSED, game_files()[MAP].tool_path)), std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("535353"), std::string::npos);  // the secret's colour, 'S' each

  remove_tree(game);
  make_game(game);
  fs::remove(on_cd(OLDPAL));
  scene.make_link("PAL.PAL", on_cd(OLDPAL), user);
  const TREE before = snapshot_tree(game);
  const CHILD_RESULT restored = scene.run(game, {"/ue"}, drive_e);
  EXPECT_EQ(restored.out, restore_output(OLDPAL));
  EXPECT_EQ(snapshot_tree(game).at("ARENA2/OLDPAL.PAL"), before.at("ARENA2/OLDPAL.PAL"));
}

// What killed runs left behind is cleared by the next run that writes
// there, once a minute old; nothing else is removed.
TEST_F(ContainmentTest, LeftoverTemporaryFilesAreRemoved) {
  const struct timeval old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  const char* const stale[] = {"ARENA2/.lumentor-Ab3dE9", "DATA/.lumentor-000000"};
  const char* const kept[] = {"ARENA2/.lumentor-young1", "ARENA2/.lumentor-toolong",
                              "ARENA2/lumentor-Ab3dE9", "DATA/.lumentor-dir001",
                              "ARENA2/.lumentor-link01"};
  for (const char* p : stale) write_whole(game + "/" + p, "left");
  for (const char* p : kept) write_whole(game + "/" + p, "mine");
  fs::remove(game + "/DATA/.lumentor-dir001");
  make_dirs(game + "/DATA/.lumentor-dir001");
  fs::remove(game + "/ARENA2/.lumentor-link01");
  fs::create_symlink("MAP.PAL", game + "/ARENA2/.lumentor-link01");
  for (const char* p : stale) utimes((game + "/" + p).c_str(), old);
  for (const char* p : kept) {
    if (strcmp(p, "ARENA2/.lumentor-young1") != 0) lutimes((game + "/" + p).c_str(), old);
  }
  const CHILD_RESULT r = scene.run(game, {"1.5"});
  EXPECT_EQ(r.out, adjust_output());
  for (const char* p : stale) EXPECT_FALSE(path_exists(game + "/" + p)) << p;
  for (const char* p : kept) EXPECT_TRUE(path_exists(game + "/" + p)) << p;
}

// A run with its standard output in the given state, its error output in
// err: the exit status.
int run_with_output(const std::string& dir, const std::string& args, int out,
                    const std::string& err) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || dup2(e, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(98);
    if (out < 0) {
      close(STDOUT_FILENO);
    } else if (dup2(out, STDOUT_FILENO) < 0) {
      _exit(98);
    }
    execl(LUMENTOR_BIN, LUMENTOR_BIN, args.c_str(), static_cast<char*>(nullptr));
    _exit(97);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A report that cannot be delivered (a full disk, a closed output) is told
// on the error output, and the run is not taken for one that went through;
// no palette receives what was meant for the output.
TEST_F(ContainmentTest, LostOutputIsReported) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // a pipe whose reader has gone, as in "lumentor 1.5 | true"
  for (const int out : {full, -1, pipe_ends[1]}) {
    SCOPED_TRACE(out < 0 ? "closed" : out == full ? "/dev/full" : "a pipe without a reader");
    remove_tree(game);
    make_game(game);
    const auto before = snapshot(game);
    const std::string err = scene / "err.txt";
    EXPECT_EQ(run_with_output(game, "1.5", out, err), 0);
    EXPECT_EQ(read_whole(err).rfind("lumentor: could not write to standard output: ", 0), 0u)
        << read_whole(err);
    for (const GAME_FILE& f : game_files()) {
      EXPECT_EQ(read_whole(game + "/" + f.disk_path), reference_adjusted(before.at(f.disk_path), 1.5f))
          << f.disk_path;
    }
  }
  close(full);
  close(pipe_ends[1]);
}

// ---- The record: the file saved is the file loaded ------------------------------

// Whatever stands under the name by the time of the save, if it is not the
// file that was loaded it is not written: the save fails with code 3 and
// leaves everything as it found it.
TEST(SavedFileIsTheLoadedOne, AnotherFilePutInItsPlaceIsNotWritten) {
  TEMP_DIR t;
  CWD_GUARD cwd(t.path());
  error_handler.add_error(ERR_NOT_PALETTE, "File is not a known COL or PAL format!");
  struct CASE {
    const char* name;
    void (*swap)();
  } cases[] = {
      {"a file renamed over it",
       [] {
         write_whole("OTHER.PAL", std::string(768, '\x01'));
         fs::rename("OTHER.PAL", "ARENA2/MAP.PAL");
       }},
      {"a link to another file",
       [] {
         fs::remove("ARENA2/MAP.PAL");
         fs::create_symlink("../ELSEWHERE.PAL", "ARENA2/MAP.PAL");
       }},
      {"removed", [] { fs::remove("ARENA2/MAP.PAL"); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    remove_tree(t / "ARENA2");
    make_dirs(t / "ARENA2");
    write_whole("ARENA2/MAP.PAL", std::string(768, '\x05'));
    write_whole("ELSEWHERE.PAL", std::string(768, '\x02'));
    ASSERT_EQ(pal.load_palette("ARENA2\\MAP.PAL"), 1);
    pal.modify(1.5f);
    c.swap();
    const TREE before = snapshot_tree(t.path());
    EXPECT_EQ(pal.save_palette("ARENA2\\MAP.PAL"), 0);
    EXPECT_EQ(err_code, 3);
    EXPECT_EQ(tree_diff(before, snapshot_tree(t.path())), "");
  }
  // Saved once, the record stands for the new file: a second save goes through.
  write_whole("ARENA2/MAP.PAL", std::string(768, '\x05'));
  ASSERT_EQ(pal.load_palette("ARENA2\\MAP.PAL"), 1);
  EXPECT_EQ(pal.save_palette("ARENA2\\MAP.PAL"), 1);
  EXPECT_EQ(pal.save_palette("ARENA2\\MAP.PAL"), 1);
  EXPECT_EQ(pal.save_palette("ARENA2\\COPY.PAL"), 1);  // another name is a new file
}

}  // namespace

namespace {

// A keep that cannot be made leaves its palette as it was; a restore copies
// the CD's files all the same, and says that they are not kept. Here
// another user's link stands at LUMENTOR.ORG, leading to a folder of
// theirs, which gets nothing.
TEST_F(ContainmentTest, NoKeepThroughAnotherUsersLink) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  const std::string theirs = scene / "theirs";
  fs::create_directory(theirs);
  chmod(theirs.c_str(), 0777);
  scene.chown_tree(theirs, user);
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "adjust");
    chmod(game.c_str(), 0777);
    scene.make_link(theirs, game + "/LUMENTOR.ORG", user);
    const TREE before = snapshot_tree(restore ? theirs : scene.path());
    const CHILD_RESULT r = scene.run(game, {restore ? "/ue" : "1.5"}, drive_e);
    std::string out;
    for (const GAME_FILE& f : game_files()) {
      out += restore ? copy_line(f) + kept_line(f, "cannot be used: 'LUMENTOR.ORG' is a link",
                                                "copied from the CD, but not kept")
                     : not_kept_lines(f, OPEN_FAILED, "'LUMENTOR.ORG' is a link");
    }
    EXPECT_EQ(r.out, restore ? out : out + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_diff(before, snapshot_tree(restore ? theirs : scene.path())), "");
    fs::remove(game + "/LUMENTOR.ORG");
  }
}

// A game folder the user may not write: the run can take no lock there (and
// could keep nothing), so nothing is changed; --undo, which decides only
// once it holds the lock, says the same.
TEST_F(ContainmentTest, NoKeepInAnUnwritableGameFolder) {
  FOREIGN_USER user;
  std::string why;
  if (!unprivileged_user(user, why)) GTEST_SKIP() << why;
  scene.chown_tree(game, user);
  chmod(game.c_str(), 0555);
  const TREE before = snapshot_tree(game);
  const CHILD_RESULT r = scene.run_as(user, game, {"1.5"});
  EXPECT_EQ(r.out, NO_LOCK);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
  const CHILD_RESULT u = scene.run_as(user, game, {"--undo"});
  EXPECT_EQ(u.out, r.out);
  EXPECT_EQ(u.status, 0);
  chmod(game.c_str(), 0755);
}

// Each kept folder takes the owner and permissions of the folder it mirrors
// (LUMENTOR.ORG the game folder's), less write for the group and others.
TEST_F(ContainmentTest, KeptFoldersAsTheFoldersTheyMirror) {
  FOREIGN_USER user;
  if (!other(user)) GTEST_SKIP();
  chmod(game.c_str(), 02775);
  chmod((game + "/DATA").c_str(), 0750);
  scene.chown_tree(game, user);
  const CHILD_RESULT r = scene.run(game, {"1.5"});
  EXPECT_EQ(r.out, adjust_output());
  for (const char* folder : {"", "/ARENA2", "/DATA"}) {
    OWNERSHIP want = ownership(game + folder);
    want.mode &= ~022u;
    EXPECT_EQ(ownership(game + "/LUMENTOR.ORG" + folder), want) << folder;
  }
}

}  // namespace
