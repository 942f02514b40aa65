// DOSBox 0.74 reads its configuration a line at a time, blanks trimmed: "#"
// and "%" begin a comment, "[name]" a section. A name it does not know
// leaves the section as it was, so lines after "[weird]" inside
// [autoexec] still run. The [autoexec] lines of every file it is given
// become one batch file, which its shell runs: a line beginning with ":"
// is a label, "%NAME%" is the variable's value, "@" and blanks come before
// the command, redirections are taken out wherever they stand outside
// quotes, a pipe ends the first command. Its programs split their
// arguments at blanks; a quote opens only at the start of a word, and its
// closing quote, or the line's end, ends that word. Its programs always end
// with errorlevel 0, mount and imgmount too, whether they mounted or not.
#include "confline.h"

#include <utility>

#include "dospath.h"

namespace {

using WORDS = std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>>;

const int Z_DRIVE = 25;
// The shell's longest line; longer ones are cut there (DOSBox's own buffer
// would overflow).
const size_t MAX_LINE = 4095;
// A batch runs at most so many lines: a goto that loops for ever ends
// there (DOSBox would hang).
const size_t MAX_STEPS = 100000;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The shell's blanks: the bytes a batch line keeps of C's white space.
bool is_space(char c) { return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool iequal_prefix(const PLAT_STRING& text, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i) {
    if (at + i >= text.size() || dos_lower(text[at + i]) != dos_lower(word[i])) return false;
  }
  return true;
}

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

// ---- Names -----------------------------------------------------------------

// The bytes DOS takes in a name besides letters and digits.
bool name_byte(unsigned char c) {
  static const char others[] = "\\$#@()!%{}`~_-.*?&'+^";
  for (const char* o = others; *o; ++o) {
    if (c == static_cast<unsigned char>(*o)) return true;
  }
  return c == 246 || c == 255 || c == 0xa0 || c == 0xe5 || c == 0xbd;
}

const size_t DOS_PATHLENGTH = 80;

// A component cut to 8.3; false for one with a second dot.
bool cut_to_83(PLAT_STRING& comp) {
  const size_t dot = comp.find('.');
  if (dot == PLAT_STRING::npos) {
    if (comp.size() > 8) comp.resize(8);
    return true;
  }
  if (comp.find('.', dot + 1) != PLAT_STRING::npos) return false;
  PLAT_STRING ext = comp.substr(dot, 4);
  comp.resize(dot < 8 ? dot : 8);
  comp += ext;
  return true;
}

// ".." and "..." climb one and two components, never above the root.
void climb(PLAT_STRING& below, size_t levels) {
  for (; levels > 0 && !below.empty(); --levels) {
    const size_t cut = below.rfind('\\');
    below.resize(cut == PLAT_STRING::npos ? 0 : cut);
  }
}

// ---- Reading a batch line ----------------------------------------------------

struct VARIABLE {
  PLAT_STRING name;  // upper case
  PLAT_STRING value;
};
using ENVIRONMENT = std::vector<VARIABLE, PLAT_ALLOCATOR<VARIABLE>>;

const VARIABLE* find_variable(const ENVIRONMENT& env, const PLAT_STRING& name) {
  for (const VARIABLE& v : env) {
    if (v.name.size() == name.size() && dos_iequal(name, v.name.c_str())) return &v;
  }
  return nullptr;
}

void set_variable(ENVIRONMENT& env, const PLAT_STRING& name, const PLAT_STRING& value) {
  for (size_t i = 0; i < env.size();) {
    if (env[i].name.size() == name.size() && dos_iequal(name, env[i].name.c_str())) {
      env.erase(env.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  if (value.empty()) return;
  VARIABLE v{name, value};
  for (char& c : v.name) c = upper(c);
  env.push_back(std::move(v));
}

// "%NAME%" as the variable's value (nothing when it is not set), "%%" as
// "%", "%0" as the batch's own name, "%1" to "%9" as nothing; a "%" with no
// second one after it stays.
PLAT_STRING expand(const PLAT_STRING& text, const ENVIRONMENT& env) {
  PLAT_STRING out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] != '%') {
      out += text[at++];
      continue;
    }
    ++at;
    if (at < text.size() && text[at] == '%') {
      out += '%';
      ++at;
    } else if (at < text.size() && text[at] == '0') {
      out += "AUTOEXEC.BAT";
      ++at;
    } else if (at < text.size() && text[at] > '0' && text[at] <= '9') {
      ++at;
    } else {
      const size_t close = text.find('%', at);
      if (close == PLAT_STRING::npos) {
        out += '%';
        continue;
      }
      if (const VARIABLE* v = find_variable(env, text.substr(at, close - at))) out += v->value;
      at = close + 1;
    }
  }
  return out;
}

// The bytes the shell keeps of a line: none below 32 but the tab, the
// escape and the backspace.
PLAT_STRING kept_bytes(const PLAT_STRING& text) {
  PLAT_STRING out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > 31 || u == 0x1b || u == '\t' || u == 8) out += c;
  }
  return out;
}

PLAT_STRING trimmed(const PLAT_STRING& text, size_t from = 0) {
  size_t begin = from, end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A target of "<", ">" or ">>": blanks, then up to a blank or another
// redirection.
size_t skip_target(const PLAT_STRING& text, size_t p) {
  while (p < text.size() && is_blank(text[p])) ++p;
  while (p < text.size() && !is_blank(text[p]) && text[p] != '<' && text[p] != '>' &&
         text[p] != '|') {
    ++p;
  }
  return p;
}

// The line without its redirections, up to a pipe.
PLAT_STRING without_redirections(const PLAT_STRING& text) {
  PLAT_STRING out;
  bool quoted = false;
  for (size_t p = 0; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '|') break;
    if (!quoted && (c == '<' || c == '>')) {
      if (c == '>' && p + 1 < text.size() && text[p + 1] == '>') ++p;
      p = skip_target(text, p + 1) - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// ---- A program's arguments -------------------------------------------------

WORDS split_words(const PLAT_STRING& text) {
  WORDS words;
  PLAT_STRING word;
  bool in_word = false, in_quote = false;
  for (char c : text) {
    if (in_quote) {
      if (c != '"') {
        word += c;
      } else {
        in_quote = false;
        words.push_back(std::move(word));
        word.clear();
      }
    } else if (in_word) {
      if (c != ' ') {
        word += c;
      } else {
        in_word = false;
        words.push_back(std::move(word));
        word.clear();
      }
    } else if (c == '"') {
      in_quote = true;
    } else if (c != ' ') {
      word += c;
      in_word = true;
    }
  }
  if (in_word || in_quote) words.push_back(std::move(word));
  return words;
}

// The first word that is the option (in any case) and has a word after it.
size_t find_option(const WORDS& words, const char* option) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (dos_iequal(words[i], option)) return i + 1 < words.size() ? i : words.size();
  }
  return words.size();
}

// The option's value, taken out of the words with the option.
bool take_option(WORDS& words, const char* option, PLAT_STRING& value) {
  const size_t at = find_option(words, option);
  if (at == words.size()) return false;
  value = words[at + 1];
  words.erase(words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at) + 2);
  return true;
}

// The letter a drive word names: "D" or "D:", in either case.
bool drive_word(const WORDS& words, char& letter) {
  if (words.empty()) return false;
  const PLAT_STRING& w = words[0];
  if (w.empty() || w.size() > 2 || (w.size() == 2 && w[1] != ':') || !is_alpha(w[0])) {
    return false;
  }
  letter = upper(w[0]);
  return true;
}

// "-u L" anywhere unmounts L, before any other option is looked at.
bool unmount_word(const WORDS& words, CONF_COMMAND& command) {
  const size_t at = find_option(words, "-u");
  if (at == words.size()) return false;
  command.verb = CONF_VERB::UNMOUNT;
  command.letter = words[at + 1].empty() ? 0 : upper(words[at + 1][0]);
  return true;
}

// mount: "-t", "-freesize" and "-size" are taken out with their values
// before the letter and the folder are the first two words left, so any
// other option before the letter ("-label x", "-ro") leaves usage only. The
// type is one of three, in lower case only.
bool read_mount(WORDS words, CONF_COMMAND& command) {
  if (words.empty()) return false;
  if (unmount_word(words, command)) return is_alpha(command.letter);
  if (find_option(words, "-cd") < words.size() ||
      (!words.empty() && dos_iequal(words.back(), "-cd"))) {
    return false;
  }
  PLAT_STRING type = "dir", value;
  take_option(words, "-t", type);
  if (type != "dir" && type != "cdrom" && type != "floppy") return false;
  take_option(words, "-freesize", value);
  take_option(words, "-size", value);
  if (!drive_word(words, command.letter) || words.size() < 2 || words[1].empty()) return false;
  command.verb = CONF_VERB::MOUNT;
  command.path = words[1];
  command.cd = type == "cdrom";
  return true;
}

// imgmount: "-t" (a hard disk's image unless told), "-fs" and "-size" are
// taken out, "cdrom" read as "iso", each in lower case only; every word
// after the letter is an image, up to an empty one. Only an image of the
// ISO file system is a CD's.
bool read_imgmount(WORDS words, CONF_COMMAND& command) {
  if (unmount_word(words, command)) return is_alpha(command.letter);
  PLAT_STRING type = "hdd", fs = "fat", value;
  take_option(words, "-t", type);
  take_option(words, "-fs", fs);
  if (type == "cdrom") type = "iso";
  if (type != "floppy" && type != "hdd" && type != "iso") return false;
  if (type == "iso") fs = "iso";
  take_option(words, "-size", value);
  if (fs != "iso" || !drive_word(words, command.letter)) return false;
  size_t i = 1;
  for (; i < words.size() && !words[i].empty(); ++i) {
    if (i == 1) {
      command.path = words[i];
    } else {
      command.more.push_back(words[i]);
    }
  }
  command.verb = CONF_VERB::IMGMOUNT;
  command.cd = true;
  return i > 1;
}

// The program a command word names: "mount", "MOUNT.COM", "z:\mount".
bool program_is(PLAT_STRING word, const char* name) {
  if (word.size() > 2 && dos_lower(word[0]) == 'z' && word[1] == ':') {
    word.erase(0, dos_is_sep(word[2]) ? 3 : 2);
  }
  if (word.size() > 4 && dos_iequal(word.substr(word.size() - 4), ".com")) {
    word.resize(word.size() - 4);
  }
  return dos_iequal(word, name);
}

// ---- The shell -------------------------------------------------------------

enum class NEXT { ON, JUMP, END };

// A word of "if": a quoted one to its closing quote, else up to a blank;
// rest is what follows.
PLAT_STRING strip_word(const PLAT_STRING& text, PLAT_STRING& rest) {
  size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && text[at] == '"') {
    const size_t close = text.find('"', at + 1);
    if (close != PLAT_STRING::npos) {
      PLAT_STRING word = text.substr(at + 1, close - at - 1);
      size_t after = close + 1;
      while (after < text.size() && is_space(text[after])) ++after;
      rest = text.substr(after);
      return word;
    }
  }
  size_t end = at;
  while (end < text.size() && !is_space(text[end])) ++end;
  PLAT_STRING word = text.substr(at, end - at);
  rest = end < text.size() ? text.substr(end + 1) : PLAT_STRING();
  return word;
}

size_t skip_spaces(const PLAT_STRING& text, size_t at, char also = ' ') {
  while (at < text.size() && (is_space(text[at]) || text[at] == also)) ++at;
  return at;
}

bool device_name(PLAT_STRING name) {
  const size_t dot = name.find('.');
  if (dot != PLAT_STRING::npos) name.resize(dot);
  static const char* const devices[] = {"NUL", "CON", "AUX", "COM1", "COM2", "EMMXXXX0"};
  for (const char* d : devices) {
    if (name == d) return true;
  }
  return false;
}

class SHELL {
 public:
  SHELL(const CONF_LINES& batch, CONF_DRIVES& drives) : batch_(batch), drives_(drives) {
    set_variable(env_, "PATH", "Z:\\");
    set_variable(env_, "COMSPEC", "Z:\\COMMAND.COM");
    set_variable(env_, "BLASTER", "A220 I7 D1 H5 T6");
  }

  void run() {
    size_t steps = 0;
    for (size_t at = 0; at < batch_.size() && ++steps <= MAX_STEPS;) {
      const CONF_LINE& line = batch_[at++];
      at_ = &line;
      PLAT_STRING text = kept_bytes(line.text);
      if (text.size() > MAX_LINE) text.resize(MAX_LINE);
      if (text.empty() || text[0] == ':') continue;
      PLAT_STRING expanded = expand(text, env_);
      if (expanded.size() > MAX_LINE) expanded.resize(MAX_LINE);
      const NEXT next = parse_line(expanded);
      if (next == NEXT::END) return;
      if (next == NEXT::JUMP) at = jump_to_;
    }
  }

 private:
  NEXT parse_line(PLAT_STRING line) {
    if (!line.empty() && line[0] == '@') line[0] = ' ';
    return do_command(without_redirections(trimmed(line)));
  }

  // The command's name ends at a blank, "/" or "=".
  NEXT do_command(const PLAT_STRING& text) {
    const PLAT_STRING line = trimmed(text);
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '/' && line[end] != '\t' &&
           line[end] != '=') {
      // "cd.." and "cd\": the command's name ends before the path.
      if ((line[end] == '.' || line[end] == '\\') &&
          (dos_iequal(line.data(), end, "cd") || dos_iequal(line.data(), end, "chdir"))) {
        break;
      }
      ++end;
    }
    const PLAT_STRING name = line.substr(0, end), args = line.substr(end);
    if (name.empty()) return NEXT::ON;
    if (dos_iequal(name, "exit")) return NEXT::END;
    if (dos_iequal(name, "if")) return run_if(args);
    if (dos_iequal(name, "goto")) return run_goto(args);
    if (dos_iequal(name, "call")) return parse_line(args);
    if (dos_iequal(name, "set")) {
      run_set(args);
      return NEXT::ON;
    }
    if (dos_iequal(name, "cd") || dos_iequal(name, "chdir")) {
      change_dir(trimmed(args));
      return NEXT::ON;
    }
    if (name.size() >= 2 && name[1] == ':' && is_alpha(name[0]) &&
        (name.size() == 2 || (name.size() == 3 && name[2] == '\\'))) {
      const int drive = upper(name[0]) - 'A';
      if (drives_.mounted(drive)) current_ = drive;
      return NEXT::ON;
    }
    const bool image = program_is(name, "imgmount");
    if (image || program_is(name, "mount")) drive_command(image, args);
    return NEXT::ON;
  }

  void drive_command(bool image, const PLAT_STRING& args) {
    CONF_COMMAND command;
    command.file = at_->file;
    command.line = at_->line;
    const WORDS words = split_words(args);
    if (!(image ? read_imgmount(words, command) : read_mount(words, command))) return;
    command.current = current_;
    command.dirs = dirs_;
    drives_.run(command);
    const int letter = command.letter - 'A';
    if (command.verb == CONF_VERB::UNMOUNT && !drives_.mounted(letter)) {
      dirs_[letter].clear();
      if (letter == current_) current_ = Z_DRIVE;
    }
  }

  // "cd X:" and "cd" alone only show; a folder that is not there leaves the
  // drive's current folder as it was.
  void change_dir(const PLAT_STRING& path) {
    if (path.empty() || (path.size() == 2 && path[1] == ':')) return;
    CONF_DOS_NAME name;
    if (conf_dos_name(path, current_, drives_, name, dirs_) && drives_.is_folder(name)) {
      dirs_[name.drive] = name.below;
    }
  }

  NEXT run_if(const PLAT_STRING& text) {
    size_t at = skip_spaces(text, 0, '=');
    bool negated = false;
    while (iequal_prefix(text, at, "not")) {
      if (at + 3 < text.size() && !is_space(text[at + 3]) && text[at + 3] != '=') break;
      if (at + 3 >= text.size()) break;
      at = skip_spaces(text, at + 3, '=');
      negated = !negated;
    }
    PLAT_STRING rest;
    if (iequal_prefix(text, at, "errorlevel")) {
      const PLAT_STRING word = strip_word(text.substr(skip_spaces(text, at + 10, '=')), rest);
      if (word.empty() || !is_digit(word[0])) return NEXT::ON;
      unsigned n = 0;
      size_t i = 0;
      for (; i < word.size() && is_digit(word[i]); ++i)
        n = (n * 10 + unsigned(word[i] - '0')) & 0xff;
      if (i < word.size()) return NEXT::ON;
      return (n == 0) != negated ? do_command(rest) : NEXT::ON;
    }
    if (iequal_prefix(text, at, "exist ")) {
      const PLAT_STRING word = strip_word(text.substr(skip_spaces(text, at + 6)), rest);
      if (word.empty()) return NEXT::ON;
      return exists(word) != negated ? do_command(rest) : NEXT::ON;
    }
    return compare(text.substr(at), negated);
  }

  // "a==b command": the first word up to a blank or "=".
  NEXT compare(const PLAT_STRING& text, bool negated) {
    size_t end1 = 0;
    while (end1 < text.size() && !is_space(text[end1]) && text[end1] != '=') ++end1;
    size_t eq = text.find('=', end1);
    if (eq == PLAT_STRING::npos || eq + 1 >= text.size() || text[eq + 1] != '=') return NEXT::ON;
    const size_t begin2 = skip_spaces(text, eq + 2, '=');
    size_t end2 = begin2;
    while (end2 < text.size() && !is_space(text[end2]) && text[end2] != '=') ++end2;
    if (end2 >= text.size()) return NEXT::ON;
    const bool same = text.compare(0, end1, text, begin2, end2 - begin2) == 0;
    return same != negated ? do_command(text.substr(skip_spaces(text, end2 + 1, '='))) : NEXT::ON;
  }

  // As DOS finds a first match: a device name wherever its folder exists,
  // else the file or folder itself; nothing for a name ending in "\".
  bool exists(const PLAT_STRING& word) {
    if (!word.empty() && word.back() == '\\') return false;
    CONF_DOS_NAME name;
    if (!conf_dos_name(word, current_, drives_, name, dirs_)) return false;
    const size_t cut = name.below.rfind('\\');
    const PLAT_STRING last = cut == PLAT_STRING::npos ? name.below : name.below.substr(cut + 1);
    if (device_name(last)) {
      CONF_DOS_NAME folder{name.drive,
                           cut == PLAT_STRING::npos ? PLAT_STRING() : name.below.substr(0, cut)};
      return drives_.is_folder(folder);
    }
    return !name.below.empty() && drives_.exists(name);
  }

  // The label is looked for from the batch's first line, up to a blank.
  NEXT run_goto(const PLAT_STRING& text) {
    size_t at = skip_spaces(text, 0);
    if (at < text.size() && text[at] == ':') ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    const PLAT_STRING where = text.substr(at, end - at);
    if (where.empty()) return NEXT::ON;
    for (size_t i = 0; i < batch_.size(); ++i) {
      PLAT_STRING line;
      for (char c : batch_[i].text) {
        if (static_cast<unsigned char>(c) > 31) line += c;
      }
      line = trimmed(line);
      if (line.empty() || line[0] != ':') continue;
      size_t b = 1;
      while (b < line.size() && (is_space(line[b]) || line[b] == '=')) ++b;
      size_t e = b;
      while (e < line.size() && !is_space(line[e]) && line[e] != '=') ++e;
      if (e - b == where.size() && dos_iequal(line.data() + b, e - b, where.c_str())) {
        jump_to_ = i + 1;
        return NEXT::JUMP;
      }
    }
    return NEXT::END;
  }

  void run_set(const PLAT_STRING& text) {
    const size_t at = skip_spaces(text, 0);
    const size_t eq = text.find('=', at);
    if (eq == PLAT_STRING::npos) return;
    const PLAT_STRING name = text.substr(at, eq - at);
    set_variable(env_, name, expand(text.substr(eq + 1), env_));
  }

  const CONF_LINES& batch_;
  CONF_DRIVES& drives_;
  ENVIRONMENT env_;
  int current_ = Z_DRIVE;
  PLAT_STRING dirs_[26];
  size_t jump_to_ = 0;
  const CONF_LINE* at_ = nullptr;
};

}  // namespace

bool conf_dos_name(const PLAT_STRING& name, int current, const CONF_DRIVES& drives,
                   CONF_DOS_NAME& out, const PLAT_STRING* dirs) {
  if (name.empty() || name[0] == ' ') return false;
  size_t at = 0;
  out.drive = current;
  if (name.size() > 1 && name[1] == ':') {
    out.drive = (name[0] | 0x20) - 'a';
    at = 2;
  }
  if (out.drive < 0 || out.drive > Z_DRIVE || !drives.mounted(out.drive)) return false;
  if (name.size() - at >= DOS_PATHLENGTH) return false;
  PLAT_STRING up;
  for (; at < name.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c))) {
      up += upper(static_cast<char>(c));
    } else if (c == '/') {
      up += '\\';
    } else if (c != ' ') {
      if (!name_byte(c)) return false;
      up += static_cast<char>(c);
    }
  }
  out.below.clear();
  if (dirs && (up.empty() || up[0] != '\\')) out.below = dirs[out.drive];
  bool bad = false;
  dos_each_component(up, [&](const PLAT_STRING& comp) {
    if (comp.find_first_not_of('.') == PLAT_STRING::npos) {
      climb(out.below, comp.size() - 1);
      return true;
    }
    PLAT_STRING cut = comp;
    if (!cut_to_83(cut) || out.below.size() + cut.size() + 1 >= DOS_PATHLENGTH) {
      bad = true;
      return false;
    }
    if (!out.below.empty()) out.below += '\\';
    out.below += cut;
    return true;
  });
  return !bad;
}

void conf_autoexec(const char* text, size_t size, size_t file, CONF_LINES& batch) {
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
    if (autoexec) batch.push_back(CONF_LINE{PLAT_STRING(begin, last), file, number});
  }
}

// DOSBox 0.74 builds its AUTOEXEC.BAT in 4,096 bytes: the sound card's
// "SET BLASTER=A220 I7 D1 H5 T6", an "@echo off" where the lines begin with
// one, then the lines, each with its line end. Where they do not fit, it
// stops at its start, having mounted nothing.
bool fits_autoexec(const CONF_LINES& batch) {
  size_t size = 0;
  for (const CONF_LINE& line : batch) size += line.text.size() + 1;
  size_t before = sizeof "SET BLASTER=A220 I7 D1 H5 T6" + 1;
  if (!batch.empty() && (iequal_prefix(batch[0].text, 0, "echo off") ||
                         iequal_prefix(batch[0].text, 0, "@echo off"))) {
    before += sizeof "@echo off" + 1;
  }
  return before + size + 3 <= 4096;
}

void conf_run(const CONF_LINES& batch, CONF_DRIVES& drives) {
  if (fits_autoexec(batch)) SHELL(batch, drives).run();
}
