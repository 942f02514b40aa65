// DOSBox 0.74 reads its configuration a line at a time, blanks trimmed: "#"
// and "%" begin a comment, "[name]" a section. A name it does not know
// leaves the section as it was, so lines after "[weird]" inside
// [autoexec] still run. Each line of [autoexec] is then a command line of
// its shell: "@" and blanks before the command, redirections taken out
// wherever they stand outside quotes, a pipe ending the first command. Its
// programs split their arguments at blanks; a quote opens only at the start
// of a word, and its closing quote, or the line's end, ends that word.
#include "confline.h"

#include "dospath.h"

namespace {

using WORDS = std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The sections of DOSBox 0.74's own configuration.
bool known_section(const PLAT_STRING& name) {
  static const char* const sections[] = {"sdl",      "dosbox", "render",  "cpu",
                                         "mixer",    "midi",   "sblaster", "gus",
                                         "speaker",  "joystick", "serial", "dos",
                                         "ipx",      "autoexec"};
  for (const char* s : sections) {
    if (dos_iequal(name, s)) return true;
  }
  return false;
}

// ---- The shell -------------------------------------------------------------

// A target of "<", ">" or ">>": blanks, then up to a blank or another
// redirection.
const char* skip_target(const char* p, const char* end) {
  while (p < end && is_blank(*p)) ++p;
  while (p < end && !is_blank(*p) && *p != '<' && *p != '>' && *p != '|') ++p;
  return p;
}

// The line without its redirections, up to a pipe.
PLAT_STRING without_redirections(const char* p, const char* end) {
  PLAT_STRING out;
  bool quoted = false;
  for (; p < end; ++p) {
    if (*p == '"') quoted = !quoted;
    if (!quoted && *p == '|') break;
    if (!quoted && (*p == '<' || *p == '>')) {
      if (*p == '>' && p + 1 < end && p[1] == '>') ++p;
      p = skip_target(p + 1, end) - 1;
      continue;
    }
    out += *p;
  }
  return out;
}

// ---- A program's arguments -------------------------------------------------

struct WORD_LIST {
  WORDS words;
  std::vector<bool, PLAT_ALLOCATOR<bool>> quoted;
};

// The word after at and the blanks before it; at moves past it. False at
// the line's end.
bool next_word(const PLAT_STRING& text, size_t& at, PLAT_STRING& word, bool& quoted) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return false;
  quoted = text[at] == '"';
  const size_t begin = at + quoted;
  size_t stop = text.find(quoted ? '"' : ' ', begin);
  if (stop == PLAT_STRING::npos) stop = text.size();
  word.assign(text, begin, stop - begin);
  at = stop + (quoted && stop < text.size());
  return true;
}

WORD_LIST split_words(const PLAT_STRING& text, size_t at) {
  WORD_LIST list;
  PLAT_STRING word;
  bool quoted = false;
  while (next_word(text, at, word, quoted)) {
    list.words.push_back(word);
    list.quoted.push_back(quoted);
  }
  return list;
}

bool is_option(const WORD_LIST& list, size_t i) {
  return !list.quoted[i] && !list.words[i].empty() && list.words[i][0] == '-';
}

// The options of mount and imgmount that take the next word as their value;
// every other option stands alone ("-ioctl", "-ro", "-ide").
bool takes_value(const PLAT_STRING& option) {
  static const char* const with_value[] = {"-t", "-label", "-usecd", "-size", "-freesize", "-fs"};
  for (const char* o : with_value) {
    if (dos_iequal(option, o)) return true;
  }
  return false;
}

// "D" or "D:", in either case.
bool drive_word(const PLAT_STRING& word, char& letter) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return false;
  const char c = dos_lower(word[0]);
  if (c < 'a' || c > 'z') return false;
  letter = static_cast<char>(c - 32);
  return true;
}

// Which types change what a drive is: mount's folders (DOSBox refuses a
// type it does not know, and an overlay only lies over a mount), and
// imgmount's CD images (its default type is a hard disk).
bool counts(CONF_VERB verb, const PLAT_STRING& type) {
  if (verb == CONF_VERB::IMGMOUNT) return dos_iequal(type, "iso") || dos_iequal(type, "cdrom");
  return type.empty() || dos_iequal(type, "dir") || dos_iequal(type, "cdrom") ||
         dos_iequal(type, "floppy");
}

// The arguments of mount or imgmount: "-u L" first unmounts; otherwise the
// first two words that are no option are the letter and the path.
bool read_arguments(CONF_VERB verb, const WORD_LIST& list, CONF_COMMAND& command) {
  if (!list.words.empty() && !list.quoted[0] && dos_iequal(list.words[0], "-u")) {
    command.verb = CONF_VERB::UNMOUNT;
    return list.words.size() > 1 && drive_word(list.words[1], command.letter);
  }
  WORDS places;
  PLAT_STRING type;
  for (size_t i = 0; i < list.words.size(); ++i) {
    if (!is_option(list, i)) {
      places.push_back(list.words[i]);
    } else if (takes_value(list.words[i]) && i + 1 < list.words.size()) {
      ++i;
      if (dos_iequal(list.words[i - 1], "-t")) type = list.words[i];
    }
  }
  if (places.size() < 2 || places[1].empty() || !drive_word(places[0], command.letter)) {
    return false;
  }
  command.verb = verb;
  command.path.swap(places[1]);
  return counts(verb, type);
}

// The program a command word names: "mount", "MOUNT.COM", "z:\mount".
bool program_is(PLAT_STRING word, const char* name) {
  if (word.size() > 3 && dos_lower(word[0]) == 'z' && word[1] == ':' && dos_is_sep(word[2])) {
    word.erase(0, 3);
  }
  if (word.size() > 4 && dos_iequal(word.substr(word.size() - 4), ".com")) {
    word.resize(word.size() - 4);
  }
  return dos_iequal(word, name);
}

enum class RAN { NOTHING, COMMAND, EXIT };

// One command line of the shell, with the guards of the "if"s before it.
RAN run_line(const PLAT_STRING& text, CONF_COMMAND& command) {
  size_t at = 0;
  PLAT_STRING word;
  bool quoted = false;
  while (next_word(text, at, word, quoted)) {
    if (dos_iequal(word, "exit")) return RAN::EXIT;
    if (!dos_iequal(word, "if")) {
      const bool image = program_is(word, "imgmount");
      if (!image && !program_is(word, "mount")) return RAN::NOTHING;
      const CONF_VERB verb = image ? CONF_VERB::IMGMOUNT : CONF_VERB::MOUNT;
      return read_arguments(verb, split_words(text, at), command) ? RAN::COMMAND : RAN::NOTHING;
    }
    CONF_GUARD guard;
    if (!next_word(text, at, word, quoted)) return RAN::NOTHING;
    if (dos_iequal(word, "not")) {
      guard.negated = true;
      if (!next_word(text, at, word, quoted)) return RAN::NOTHING;
    }
    if (!dos_iequal(word, "exist") || !next_word(text, at, guard.name, quoted)) {
      return RAN::NOTHING;  // "if errorlevel" and "if a==b" say nothing of a drive
    }
    command.guards.push_back(guard);
  }
  return RAN::NOTHING;
}

RAN run_autoexec(const char* p, const char* end, CONF_COMMAND& command) {
  if (p < end && *p == '@') ++p;
  return run_line(without_redirections(p, end), command);
}

}  // namespace

CONF_COMMANDS conf_commands(const char* text, size_t size) {
  CONF_COMMANDS commands;
  bool autoexec = false;
  size_t number = 0;
  for (const char *p = text, *const end = text + size; p < end;) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* begin = p;
    const char* last = line_end;
    p = line_end + 1;
    ++number;
    while (begin < last && (is_blank(*begin) || *begin == '\r')) ++begin;
    while (last > begin && (is_blank(last[-1]) || last[-1] == '\r')) --last;
    if (begin == last || *begin == '#' || *begin == '%') continue;
    if (*begin == '[') {
      const char* close = begin;
      while (close < last && *close != ']') ++close;
      const PLAT_STRING name(begin + 1, close);
      if (close < last && known_section(name)) autoexec = dos_iequal(name, "autoexec");
      continue;
    }
    if (!autoexec) continue;
    CONF_COMMAND command;
    command.line = number;
    const RAN ran = run_autoexec(begin, last, command);
    if (ran == RAN::EXIT) break;
    if (ran == RAN::COMMAND) commands.push_back(std::move(command));
  }
  return commands;
}
