// The access rules over lists as both systems' records read: who besides
// the owner's side may write, whether a list is the entry's own, narrowing,
// a copy's access, and a lock's access for exactly the directory's writers.
// Each list is written one entry a line: what it does, for whom, its rights
// ("rwx", "-" for one not given) and its flags (i inherited, o inherit-only,
// p passed on); an entry read is "@" and its place, one a rule made "new".
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "access.h"

namespace {

// The order of these words is a rule: index_of's result is cast straight to ACCESS_DOES or
// ACCESS_FOR, and lines_of indexes the arrays with the enum's value. Each word must therefore
// stand at the place of its enumerator, or cases would be built and printed as something else.
const char* const DOES[] = {"grant", "deny", "other"};
const char* const WHOM[] = {"owner", "creator", "admins", "someone", "everyone", "nobody"};

// N is deduced from the array, so one search serves both word lists. An unknown word records a
// test failure and returns 0; the test runs on with the first word but can no longer pass.
template <size_t N>
int index_of(const char* const (&names)[N], const std::string& name) {
  for (size_t i = 0; i < N; ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no such word: " << name;
  return 0;
}

// A list of the entries given, each read from its place; "none" for no list.
ACCESS_LIST list_of(std::initializer_list<const char*> lines) {
  ACCESS_LIST list;
  for (const char* line : lines) {
    // No list and an empty list are different cases: "none" clears present and adds no entry,
    // while {} leaves a list that is there and holds nothing.
    if (std::string(line) == "none") {
      list.present = false;
      continue;
    }
    std::istringstream words(line);
    std::string does, whom, rights, flags;
    // A line may end after its rights: the last read then leaves flags empty, and all three flags
    // come out false.
    words >> does >> whom >> rights >> flags;
    ACCESS_ENTRY e;
    e.does = static_cast<ACCESS_DOES>(index_of(DOES, does));
    e.whom = static_cast<ACCESS_FOR>(index_of(WHOM, whom));
    // Letters are looked for anywhere in the word, so a "-" only fills a place and "---" gives no
    // right at all.
    e.reads = rights.find('r') != std::string::npos;
    e.writes = rights.find('w') != std::string::npos;
    e.runs = rights.find('x') != std::string::npos;
    e.inherited = flags.find('i') != std::string::npos;
    e.inherit_only = flags.find('o') != std::string::npos;
    e.passed_on = flags.find('p') != std::string::npos;
    // Taken before the entry is added, so the first entry has place 0.
    e.source = static_cast<int32_t>(list.entries.size());
    list.entries.push_back(e);
  }
  return list;
}

// Turns a list back into the notation of list_of with its origin added: "grant someone rw- i" read
// third comes out as "grant someone rw- i @2".
std::vector<std::string> lines_of(const ACCESS_LIST& list) {
  std::vector<std::string> lines;
  // Entries are still written after "none", so a rule that adds entries but leaves present false
  // fails the comparison.
  if (!list.present) lines.push_back("none");
  for (const ACCESS_ENTRY& e : list.entries) {
    std::string line = DOES[static_cast<int>(e.does)];
    line += std::string(" ") + WHOM[static_cast<int>(e.whom)] + " ";
    line += std::string(e.reads ? "r" : "-") + (e.writes ? "w" : "-") + (e.runs ? "x" : "-");
    // The flags come out in the order i, o, p however they were read, so expected lines must write
    // "op", not "po".
    std::string flags = std::string(e.inherited ? "i" : "") + (e.inherit_only ? "o" : "") +
                        (e.passed_on ? "p" : "");
    if (!flags.empty()) line += " " + flags;
    line += e.source < 0 ? " new" : " @" + std::to_string(e.source);
    lines.push_back(line);
  }
  return lines;
}

// The list of lines is only a view of an array that lives as long as the table the case is written
// in; a CASE must not be kept beyond that table.
struct CASE {
  const char* what;
  std::initializer_list<const char*> in;
  bool answer;
};

// The owner's side is owner, creator and admins; a write granted to any other word counts, even
// "nobody". Inherit-only entries don't count, since they don't apply to the entry itself.
TEST(AccessRules, WhoElseMayWrite) {
  const CASE cases[] = {
      {"no list lets everyone", {"none"}, true},
      {"an empty list lets nobody", {}, false},
      {"the owner's side alone",
       {"grant owner rwx", "grant creator rw- p", "grant admins rwx", "grant everyone r-x"},
       false},
      {"another named", {"grant owner rwx", "grant someone -w-"}, true},
      {"everyone", {"grant everyone rw-"}, true},
      {"an entry that names nobody", {"grant nobody rw-"}, true},
      {"inherited still applies", {"grant someone rw- i"}, true},
      {"only for what is made inside", {"grant someone rw- op"}, false},
      {"a deny gives nothing", {"deny someone -w-"}, false},
      {"nor an audit", {"other someone -w-"}, false},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(access_others_write(list_of(c.in)), c.answer) << c.what;
  }
}

TEST(AccessRules, AListOfItsOwn) {
  const CASE cases[] = {
      {"no list", {"none"}, true},
      {"all inherited", {"grant someone rw- i", "grant owner rwx ip"}, false},
      {"empty and not protected", {}, false},
      {"one entry set here", {"grant someone rw- i", "deny everyone -w-"}, true},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(access_is_own(list_of(c.in)), c.answer) << c.what;
  }
  // The notation has no word for protection, so it is set by hand. With its only entry inherited,
  // the list counts as its own through that flag alone.
  ACCESS_LIST shut = list_of({"grant owner rwx i"});
  shut.is_protected = true;
  EXPECT_TRUE(access_is_own(shut));
}

struct CHANGE {
  const char* what;
  std::initializer_list<const char*> in;
  std::vector<std::string> out;
};

// An entry outside the owner's side loses w and is dropped if nothing is left: "rw-" at place 2
// becomes "r-- @2", "-w-" goes. An owner's entry stays even as "---".
TEST(AccessRules, NarrowingLeavesWriteToTheOwnersSide) {
  const CHANGE cases[] = {
      {"no list: everyone may read, the owner anything",
       {"none"},
       {"grant everyone r-x new", "grant owner rwx new"}},
      {"write taken, passed-on and inherited ones too; write alone goes",
       {"grant someone rwx", "grant everyone -w- p", "grant nobody rw- i", "grant someone -w- op"},
       {"grant someone r-x @0", "grant nobody r-- i @2"}},
      {"the owner's side, denies and audits stay as they are",
       {"deny someone -w-", "grant owner -w-", "grant creator rwx op", "grant admins -w- i",
        "other everyone rw-"},
       {"deny someone -w- @0", "grant owner -w- @1", "grant creator rwx op @2",
        "grant admins -w- i @3", "other everyone rw- @4"}},
      {"an entry with nothing goes",
       {"grant someone ---", "grant owner ---"},
       {"grant owner --- @1"}},
  };
  for (const CHANGE& c : cases) {
    ACCESS_LIST list = list_of(c.in);
    access_narrow(list);
    EXPECT_EQ(lines_of(list), c.out) << c.what;
    // Checks the two rules against each other: whatever narrowing leaves, including denies and
    // audits that still show w, must not count as a write by others.
    EXPECT_FALSE(access_others_write(list)) << c.what;
  }
}

// More entries than a mode has, as a DACL or an ACL gives them: every
// other one goes, in order, wherever it lay.
TEST(AccessRules, ALongListNarrowsInOrder) {
  ACCESS_LIST list;
  for (int i = 0; i < 40; ++i) {
    list.entries.push_back(list_of({i % 2 ? "grant owner rwx" : "grant someone -w-"}).entries[0]);
    // Each entry comes from a list of one and so has place 0; its real place is set here. Even
    // places are dropped, so survivor i came from 2 * i + 1: 0 from 1, 19 from 39.
    list.entries.back().source = i;
  }
  ACCESS_LIST copy = list;
  access_narrow(copy);
  ASSERT_EQ(copy.entries.size(), 20u);
  for (size_t i = 0; i < 20; ++i)
    EXPECT_EQ(copy.entries[i].source, static_cast<int32_t>(2 * i + 1));
  EXPECT_EQ(list.entries.size(), 40u);  // the copy was narrowed alone
}

// For another owner, a passed-on "rwx" entry goes in after the leading denies that are not
// inherited. In the second case it follows @0 and @1, and the deny at @3, behind a grant, stays
// where it was. With no list, narrowing's two new entries follow it.
TEST(AccessRules, ACopysOwnerGetsEverythingAfterTheListsOwnDenies) {
  const struct {
    const char* what;
    std::initializer_list<const char*> in;
    bool same_owner;
    std::vector<std::string> out;
  } cases[] = {
      {"the same owner: narrowed alone",
       {"grant owner rwx", "grant someone rw-"},
       true,
       {"grant owner rwx @0", "grant someone r-- @1"}},
      {"after the denies set here",
       {"deny someone -w-", "deny owner rwx", "grant someone rw-", "deny everyone -w-"},
       false,
       {"deny someone -w- @0", "deny owner rwx @1", "grant owner rwx p new", "grant someone r-- @2",
        "deny everyone -w- @3"}},
      {"before an inherited deny",
       {"deny someone -w- i", "grant owner rwx"},
       false,
       {"grant owner rwx p new", "deny someone -w- i @0", "grant owner rwx @1"}},
      {"no list",
       {"none"},
       false,
       {"grant owner rwx p new", "grant everyone r-x new", "grant owner rwx new"}},
  };
  for (const auto& c : cases) {
    ACCESS_LIST list = list_of(c.in);
    access_like(list, c.same_owner);
    EXPECT_EQ(lines_of(list), c.out) << c.what;
  }
}

// Entries are judged one by one and none is removed: one with w becomes "rw-", one without becomes
// "---". So someone's "r-x" is emptied while their separate "-w-" gains r, and even the owner
// loses x.
TEST(AccessRules, ALockIsReadAndWrittenByTheWritersAlone) {
  ACCESS_LIST list = list_of({"grant owner rwx", "grant someone r-x", "grant someone -w-",
                              "grant nobody rwx", "grant everyone ---"});
  access_writers_only(list);
  EXPECT_EQ(lines_of(list), (std::vector<std::string>{"grant owner rw- @0", "grant someone --- @1",
                                                      "grant someone rw- @2", "grant nobody rw- @3",
                                                      "grant everyone --- @4"}));
}

}  // namespace
