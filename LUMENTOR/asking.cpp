// A player's dialogue for a run started in a window of its own: a player who
// double-clicks the program never sees a command line, so the program asks
// for what the command line would say.
#include "asking.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "factor.h"
#include "gamefolder.h"
#include "platform.h"
#include "shownname.h"

namespace {

const char DEFAULT_FACTOR[] = "1.5";
const char PROGRAM[] = "lumentor";
const size_t LINE_SIZE = 4096;
const int KEY_ESC = 27;

// Changes into the folder name (a drive first, when it names one), then into
// the game folder there; false, back where it was, when there is none.
bool enter_folder(const char* name) {
  PLAT_CWD here;
  if (!plat_cwd_save(&here)) return false;
  const bool drive = isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  const bool entered =
      (!drive || plat_setdisk(static_cast<int16_t>(toupper(name[0]) - 'A'))) &&
      plat_chdir(name) && enter_game_folder();
  if (!entered) plat_cwd_restore(&here);
  plat_cwd_release(&here);
  return entered;
}

void say_nothing_changed() { printf("Nothing was changed.\n"); }

void say_where(const char* what) {
  char full[LINE_SIZE];
  printf("%s%s\n", what, plat_cwd_path(full, sizeof full) ? shown_name(full).c_str() : ".");
}

// The answer without the blanks around it and, as a dropped folder comes,
// without its quotes.
char* trimmed(char* text) {
  for (int pass = 0; pass < 2; ++pass) {
    while (*text == ' ' || *text == '\t') ++text;
    size_t size = strlen(text);
    while (size > 0 && (text[size - 1] == ' ' || text[size - 1] == '\t')) text[--size] = '\0';
    if (pass == 0 && size >= 2 && (text[0] == '"' || text[0] == '\'') && text[size - 1] == text[0]) {
      text[size - 1] = '\0';
      ++text;
    }
  }
  return text;
}

bool is_quit(const char* answer) {
  return (answer[0] == 'q' || answer[0] == 'Q') && answer[1] == '\0';
}

// An answer, false when the player ended the dialogue (Esc, Q, end of input).
bool ask(const char* prompt, char (&line)[LINE_SIZE], char*& answer) {
  printf("%s", prompt);
  if (plat_read_line(line, sizeof line) != PLAT_LINE::TEXT) {
    printf("\n");
    return false;
  }
  answer = trimmed(line);
  return !is_quit(answer);
}

// The game folder made current, found here or named by the player.
bool choose_folder() {
  if (enter_game_folder()) {
    say_where("Game folder: ");
    return true;
  }
  say_where("No game folder in ");
  printf("The game folder is the one that holds ARENA2 (often called DAGGER).\n"
         "Type or drop it here and press Enter, or Q to quit.\n");
  char line[LINE_SIZE];
  for (;;) {
    char* answer;
    if (!ask("Folder: ", line, answer)) return false;
    if (*answer && enter_folder(answer)) {
      say_where("Game folder: ");
      return true;
    }
    printf("That is no game folder. Try again, or Q to quit.\n");
  }
}

enum class CHOICE { FACTOR, UNDO, QUIT };

// A factor as the command line would take it (a number above 0), U or an end.
CHOICE choose_factor(char (&line)[LINE_SIZE], const char*& factor) {
  printf("\nType a factor and press Enter: above 1 brightens, below 1 darkens.\n"
         "Enter alone takes %s. U puts back the original colours, Q quits.\n",
         DEFAULT_FACTOR);
  for (;;) {
    char* answer;
    if (!ask("Factor: ", line, answer)) return CHOICE::QUIT;
    if (!*answer) {
      factor = DEFAULT_FACTOR;
      return CHOICE::FACTOR;
    }
    if ((answer[0] == 'u' || answer[0] == 'U') && answer[1] == '\0') return CHOICE::UNDO;
    double value = 0;
    if (parse_decimal(answer, value) && static_cast<float>(value) > 0) {
      factor = answer;
      return CHOICE::FACTOR;
    }
    printf("That is no factor. Type a number above 0, such as %s.\n", DEFAULT_FACTOR);
  }
}

bool apply_wanted() {
  printf("Apply? (Y/N)\n");
  for (;;) {
    switch (toupper(plat_getch())) {
      case 'Y': return true;
      case 'N':
      case 'Q':
      case KEY_ESC: return false;
      default: break;
    }
  }
}

// The run of the command line "lumentor first [second]".
int run_words(RUN_WORDS run, const char* first, const char* second = nullptr) {
  static char words[3][LINE_SIZE];
  char* argv[] = {words[0], words[1], second ? words[2] : nullptr, nullptr};
  snprintf(words[0], LINE_SIZE, "%s", PROGRAM);
  snprintf(words[1], LINE_SIZE, "%s", first);
  snprintf(words[2], LINE_SIZE, "%s", second ? second : "");
  return run(second ? 3 : 2, argv);
}

}  // namespace

int ask_player(RUN_WORDS run) {
  printf("Lumentor brightens or darkens the colours of TES: Daggerfall.\n");
  char line[LINE_SIZE];
  const char* factor = nullptr;
  CHOICE choice = CHOICE::QUIT;
  if (choose_folder()) choice = choose_factor(line, factor);
  if (choice == CHOICE::UNDO) return run_words(run, "--undo");
  if (choice == CHOICE::FACTOR) {
    printf("\n");
    if (run_words(run, "--preview", factor) == 0) return 0;
    if (apply_wanted()) return run_words(run, factor);
  }
  say_nothing_changed();
  return 0;
}
