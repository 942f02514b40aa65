// The test support of child.h on Windows, and win32_support.h.
//
// run_child has no fork here: the test program starts itself again with a
// filter that selects the running test, which then runs in the child up to
// the same run_child call and runs the body there, its standard output
// going into a pipe; the earlier calls of the test are passed over in the
// child. The test's temporary directories are the parent's in the child
// (they are made in the same order), so that a body finds what the test
// prepared; the child never removes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "child.h"
#include "held_run.h"
#include "win32_support.h"

// ---- Texts ---------------------------------------------------------------------

std::wstring wide(const std::string& s) {
  // MultiByteToWideChar fails for a length of 0, so empty text is answered before it.
  if (s.empty()) return L"";
  // With no buffer the call only measures. The length is passed explicitly, so no terminating NUL
  // is counted and the string gets exactly n characters: the two bytes of "é" give n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return "";
  // Measured first as in wide(). Here n counts bytes, which can exceed the number of wide
  // characters.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Only a CR directly before an LF is dropped, and a lone CR stays. In "a\r\r\nb" the first CR is
// followed by another CR and is kept, the second goes, and the result is "a\r\nb".
std::string lf_lines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

namespace {

std::wstring own_path() {
  // Room for the longest path Windows allows; resize then cuts the string to the length really
  // written.
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

// Reads until every copy of the pipe's write end is closed. The caller must therefore close its
// own copy first, or the last ReadFile would wait forever.
std::string drain(HANDLE pipe) {
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

DWORD last_code = 0;  // of the child that ended last

int exit_status(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  last_code = code;
  // An access violation, 0xC0000005, becomes -1, while a plain exit code such as 99 is returned as
  // it is. The full code stays in last_code for last_exit_code().
  return code >= 0xC0000000u ? -1 : static_cast<int>(code);  // an exception is no exit
}

// What a child wrote to output (CR LF read as LF) once it ended, and its
// status; the handles are closed.
CHILD_RESULT finish(PROCESS_INFORMATION& pi, HANDLE output) {
  CHILD_RESULT r;
  // The pipe is emptied before the wait for the process: a child that has filled the pipe blocks
  // in its write and could not end until somebody reads.
  r.out = lf_lines(drain(output));
  CloseHandle(output);
  r.status = exit_status(pi.hProcess);
  CloseHandle(pi.hProcess);
  return r;
}

// A command line whose words the run-time's argument parser gives back as
// they are: quoted, backslashes before a quote doubled.
std::wstring quote(const std::wstring& arg) {
  // An empty word has to be quoted too, or it would vanish from the command line and shift the
  // words after it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes matter to the parser only before a quote. One backslash and a quote inside a
    // word become three backslashes and the quote: two for the backslash, one to escape the quote.
    // Before another character the count stays as it was.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The program comes first because start() gives CreateProcessW no separate program name; it is
// taken from the first word of the line.
std::wstring command_line(const std::string& path, const std::vector<std::string>& args) {
  std::wstring command = quote(wide(path));
  for (const auto& a : args) command += L" " + quote(wide(a));
  return command;
}

// The environment block of this process with the changes ("NAME=value")
// applied; names compare without regard to case, as Windows compares them.
std::wstring environment_with(const std::vector<std::string>& changes) {
  std::vector<std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of NUL-ended strings closed by an empty one, which is where the loop stops.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) vars.emplace_back(p);
  FreeEnvironmentStringsW(block);
  for (const std::string& change : changes) {
    const std::wstring c = wide(change);
    // The name keeps its "=", so a change of PATH= does not also remove PATHEXT=. Each change is
    // expected to contain one.
    const std::wstring name = c.substr(0, c.find(L'=') + 1);
    std::erase_if(vars, [&](const std::wstring& v) {
      return v.size() >= name.size() && _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
    });
    // Added after the old value is erased, so of two changes to one name the later wins. "NAME="
    // leaves the variable in the block with an empty value.
    vars.push_back(c);
  }
  std::wstring out;
  for (const auto& v : vars) out += v + L'\0';
  // Each variable already ends in a NUL; this further one marks the end of the block.
  return out + L'\0';
}

// The handle is inheritable so that start() can pass it to a child. The caller closes its own copy
// after the start.
HANDLE null_device(bool write) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// Starts the program with the three standard handles given (inheritable),
// in dir, with the environment block env (or this one's).
PROCESS_INFORMATION start(const std::wstring& command, const std::wstring& dir,
                          const std::wstring* env, HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
  std::wstring line = command;
  // Text still buffered here goes out first, so that it comes before the child's on a stream both
  // share.
  fflush(nullptr);
  // Inheritance is on, so the child receives every inheritable handle of this process, not just
  // the three standard ones. The flag is needed because the environment block is in wide
  // characters.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      env ? const_cast<wchar_t*>(env->c_str()) : nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    throw std::runtime_error("CreateProcessW " + utf8(command));
  }
  // Only the process handle is needed from here on; whoever receives pi has to close it.
  CloseHandle(pi.hThread);
  return pi;
}

// Both ends are made inheritable, then the one this process keeps is taken back. Otherwise a child
// reading its input would itself hold the write end of that pipe and never see the end of the
// input.
void make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
}

// ---- The running test, for run_child and TEMP_DIR ---------------------------------

struct TEST_STATE {
  std::string test;                // full name of the test these belong to
  int calls = 0;                   // run_child calls so far
  std::vector<std::string> temps;  // TEMP_DIRs made so far, in order
};
TEST_STATE current;
std::set<std::string> adopted;  // the parent's directories, in a child

std::string running_test() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

// The counters start again when another test is running. Parent and child both count from the
// start of the test, so the same call and the same directory get the same number in each. Outside
// a test the name is empty.
TEST_STATE& state_of_test() {
  const std::string test = running_test();
  if (test != current.test) current = TEST_STATE{test, 0, {}};
  return current;
}

std::string env_text(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// In a child: the call whose body is to run, else -1.
int child_call() {
  // A variable that is unset and one that is empty both mean that this is not a child.
  const std::string v = env_text("LUMENTOR_CHILD_CALL");
  return v.empty() ? -1 : atoi(v.c_str());
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Empty text gives no parts at all, while an empty part between or after separators is kept:
  // "a|" gives "a" and "". Positions in the list therefore stay meaningful.
  while (from <= text.size() && !text.empty()) {
    size_t to = text.find(sep, from);
    if (to == std::string::npos) to = text.size();
    parts.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

// In a child, at the chosen call: standard output becomes the parent's
// pipe, the body runs, and the child ends as a forked child does.
[[noreturn]] void run_body_here(const std::function<void()>& body) {
  // What the test program has buffered so far belongs to the old standard output; without this
  // flush it would end up in the pipe as output of the body.
  fflush(stdout);
  // An inherited handle has the same value in the child as in the parent, so the number in the
  // environment is enough to find the pipe.
  HANDLE pipe =
      reinterpret_cast<HANDLE>(_strtoui64(env_text("LUMENTOR_CHILD_OUT").c_str(), nullptr, 10));
  // In text mode each "\n" goes out as CR LF, which finish() in the parent turns back into LF.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(pipe), _O_WRONLY | _O_TEXT);
  if (fd < 0) _exit(96);
  // Descriptor 1 gets its own duplicate of the pipe. Closing fd afterwards also closes the
  // inherited handle, so the pipe is held through descriptor 1 alone.
  _dup2(fd, 1);
  _close(fd);
  // Code that asks Windows for the standard output, rather than using stdio, must reach the pipe
  // too.
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
  body();
  fflush(stdout);
  // Status 99 tells the parent that the body returned instead of ending the process itself. _exit
  // flushes nothing, hence the flush before it, and the rest of the test is not run in the child.
  _exit(99);
}

// gtest reads the filter's "-" as the start of the tests to leave out, and
// ":" between patterns: such characters stand for themselves as "?".
std::wstring filter_for(const std::string& test) {
  std::string f;
  for (char c : test) f += (c == '-' || c == ':') ? '?' : c;
  return wide(f);
}

}  // namespace

CHILD_RESULT run_child(const std::function<void()>& body) {
  TEST_STATE& s = state_of_test();
  // Counted in the parent and in the child alike: the third call of a test is number 2 in both,
  // and the child runs its body when it gets there.
  const int call = s.calls++;
  if (child_call() >= 0) {
    if (call == child_call()) run_body_here(body);
    return {"", -1};  // an earlier call of the test, run by the parent already
  }
  HANDLE read_end, write_end;
  make_pipe(read_end, write_end, false);
  std::string temps;
  // The order is what counts: the child's TEMP_DIR number i takes part i. A Windows file name
  // cannot contain "|", so the separator is unambiguous.
  for (const auto& t : s.temps) temps += (temps.empty() ? "" : "|") + t;
  const std::vector<std::string> env = {
      "LUMENTOR_CHILD_CALL=" + std::to_string(call),
      "LUMENTOR_CHILD_OUT=" + std::to_string(reinterpret_cast<uintptr_t>(write_end)),
      "LUMENTOR_CHILD_TEMPS=" + temps};
  const std::wstring block = environment_with(env);
  const std::wstring command = quote(own_path()) + L" --gtest_filter=" + quote(filter_for(s.test));
  // The child's standard output starts as the null device, so that gtest's own report stays out of
  // the result; run_body_here switches to the pipe later. Standard error is shared with this
  // process.
  HANDLE in = null_device(false), out = null_device(true);
  PROCESS_INFORMATION pi = start(command, L"", &block, in, out, GetStdHandle(STD_ERROR_HANDLE));
  CloseHandle(in);
  CloseHandle(out);
  // With this copy open, the read in finish() would not end when the child does.
  CloseHandle(write_end);
  return finish(pi, read_end);
}

CHILD_RESULT run_program(const std::string& path, const std::vector<std::string>& args,
                         const std::string& dir, const std::string& input,
                         const std::vector<std::string>& env) {
  HANDLE in_read, in_write, out_read, out_write;
  make_pipe(in_read, in_write, true);
  make_pipe(out_read, out_write, false);
  const std::wstring command = command_line(path, args);
  const std::wstring block = environment_with(env);
  PROCESS_INFORMATION pi =
      start(command, wide(dir), &block, in_read, out_write, GetStdHandle(STD_ERROR_HANDLE));
  CloseHandle(in_read);
  CloseHandle(out_write);
  DWORD done = 0;
  // A write may take only part of the input, so off advances by what was taken. A failed write
  // means the program no longer reads, which is no error of the run: the rest is dropped and the
  // output and status are still collected.
  for (size_t off = 0; off < input.size(); off += done) {
    if (!WriteFile(in_write, input.data() + off, static_cast<DWORD>(input.size() - off), &done,
                   nullptr) ||
        done == 0) {
      break;
    }
  }
  // Closing the pipe is what gives the program its end of input; one that reads to the end would
  // otherwise never finish.
  CloseHandle(in_write);
  return finish(pi, out_read);
}

CHILD_RESULT run_without_output(const std::string& path, const std::vector<std::string>& args,
                                const std::string& dir) {
  HANDLE err_read, err_write;
  make_pipe(err_read, err_write, false);
  const std::wstring command = command_line(path, args);
  HANDLE in = null_device(false);
  // The program gets a null handle as standard output, and the text in the result is what it wrote
  // to standard error.
  PROCESS_INFORMATION pi = start(command, wide(dir), nullptr, in, nullptr, err_write);
  CloseHandle(in);
  CloseHandle(err_write);
  return finish(pi, err_read);
}

CHILD_RESULT run_into_closed_pipe(const std::string& path, const std::vector<std::string>& args,
                                  const std::string& dir) {
  HANDLE out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write, false);
  // Closed before the program starts, so that even its first write to standard output meets a
  // broken pipe. The result again holds the standard error text.
  CloseHandle(out_read);
  make_pipe(err_read, err_write, false);
  HANDLE in = null_device(false);
  PROCESS_INFORMATION pi = start(command_line(path, args), wide(dir), nullptr, in, out_write,
                                 err_write);
  CloseHandle(in);
  CloseHandle(out_write);
  CloseHandle(err_write);
  return finish(pi, err_read);
}

// The bytes come back unchanged, CR LF included, unlike the text of the other runs. With a file
// name the output goes to that file, emptied first; without one it goes through a pipe.
std::string run_for_bytes(const std::string& path, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& file) {
  HANDLE read_end = nullptr, out;
  if (file.empty()) {
    make_pipe(read_end, out, false);
  } else {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    out = CreateFileW(wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0,
                      nullptr);
    if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW " + file);
  }
  HANDLE in = null_device(false);
  PROCESS_INFORMATION pi = start(command_line(path, args), wide(dir), nullptr, in, out,
                                 GetStdHandle(STD_ERROR_HANDLE));
  CloseHandle(in);
  CloseHandle(out);
  std::string bytes = read_end ? drain(read_end) : "";
  if (read_end) CloseHandle(read_end);
  // The wait comes before read_whole, so the file is complete when it is read. The status is not
  // returned but is left in last_code.
  exit_status(pi.hProcess);
  CloseHandle(pi.hProcess);
  return file.empty() ? bytes : read_whole(file);
}

// ---- Directories and files -------------------------------------------------------

TEMP_DIR::TEMP_DIR() {
  TEST_STATE& s = state_of_test();
  const size_t index = s.temps.size();
  if (child_call() >= 0 && !s.test.empty()) {
    const std::vector<std::string> parents = split(env_text("LUMENTOR_CHILD_TEMPS"), '|');
    // A child that makes more directories than the parent had at the call finds no part for them
    // and goes on to create its own below.
    if (index < parents.size()) {
      path_ = parents[index];
      adopted.insert(path_);
      s.temps.push_back(path_);
      return;
    }
  }
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("GetTempPathW");
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    wchar_t name[64];
    swprintf(name, 64, L"lumentor-test-%lu-%u-%u", GetCurrentProcessId(), GetTickCount(),
             ++counter);
    const std::wstring dir = std::wstring(base, n) + name;
    // CreateDirectoryW fails when the name exists, so success proves that the directory is new.
    // After a failure the raised counter gives the next attempt another name.
    if (CreateDirectoryW(dir.c_str(), nullptr)) {
      path_ = utf8(dir);
      // Recorded in order for the children of later run_child calls; a directory made outside a
      // test has no place in that list.
      if (!s.test.empty()) s.temps.push_back(path_);
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TEMP_DIR::~TEMP_DIR() {
  if (!adopted.count(path_)) remove_tree(path_);
}

namespace {

void remove_entry(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only entry, so the attribute is cleared first.
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  // The contents go first, since only an empty directory can be removed. A link to a directory is
  // not entered, or the files of its target would be deleted.
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = d.cFileName;
        if (name != L"." && name != L"..") remove_entry(path + L"\\" + name);
      } while (FindNextFileW(f, &d));
      FindClose(f);
    }
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(path.c_str());  // a link to a directory goes, not what it names
  } else {
    DeleteFileW(path.c_str());
  }
}

std::vector<std::wstring> saved_dirs;  // CWD_GUARD's, innermost last

}  // namespace

void remove_tree(const std::string& path) {
  if (!path.empty()) remove_entry(wide(path));
}

// fd_ holds this guard's position in saved_dirs, not a descriptor. Guards are expected to end in
// the reverse order of their making.
CWD_GUARD::CWD_GUARD(const std::string& dir) : fd_(static_cast<int>(saved_dirs.size())) {
  saved_dirs.push_back(wide(current_dir()));
  if (!SetCurrentDirectoryW(wide(dir).c_str())) {
    // The destructor does not run for a constructor that throws, so the entry is taken back here.
    saved_dirs.pop_back();
    throw std::runtime_error("chdir " + dir);
  }
}

CWD_GUARD::~CWD_GUARD() {
  // A destructor should not throw, and later tests must not go on in the wrong directory, so a
  // failed return ends the program.
  if (!SetCurrentDirectoryW(saved_dirs[static_cast<size_t>(fd_)].c_str())) std::abort();
  saved_dirs.resize(static_cast<size_t>(fd_));
}

// A file that cannot be opened reads as "", just like an empty one; path_exists tells the two
// apart. Binary mode keeps CR LF as it is.
std::string read_whole(const std::string& path) {
  FILE* f = _wfopen(wide(path).c_str(), L"rb");
  if (!f) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void write_whole(const std::string& path, const std::string& bytes) {
  FILE* f = _wfopen(wide(path).c_str(), L"wb");
  if (!f) throw std::runtime_error("write " + path);
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. It can fail itself,
  // since buffered bytes may reach the disk only then.
  if (fclose(f) != 0 || !ok) throw std::runtime_error("write " + path);
}

void make_dirs(const std::string& path) {
  const std::wstring w = wide(path);
  // Creates each parent in turn: for C:\a\b the prefix C: is skipped, then C:\a and C:\a\b are
  // made. Failures are passed over because a prefix may exist already; the check after the loop
  // decides.
  for (size_t i = 0; i <= w.size(); ++i) {
    if (i == w.size() || w[i] == L'\\' || w[i] == L'/') {
      const std::wstring prefix = w.substr(0, i);
      if (prefix.empty() || (prefix.size() == 2 && prefix[1] == L':')) continue;
      CreateDirectoryW(prefix.c_str(), nullptr);
    }
  }
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    throw std::runtime_error("mkdir " + path);
  }
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string current_dir() {
  std::wstring w(32768, L'\0');
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(w.size()), w.data());
  w.resize(n);
  return utf8(w);
}

// ---- win32_support.h ---------------------------------------------------------------

uint32_t last_exit_code() { return last_code; }

std::string tool_path() {
  std::wstring self = own_path();
  // The tool is looked for beside the test program. The + 1 keeps the separator, and with no
  // separator npos + 1 is 0, leaving the bare name.
  return utf8(self.substr(0, self.find_last_of(L"\\/") + 1) + L"lumentor.exe");
}

// The value is set in two places: getenv reads the run-time's copy, while environment_with and
// Windows itself use the process environment.
ENV_GUARD::ENV_GUARD(const std::string& name, const std::string& value) : name_(name) {
  const char* old = getenv(name.c_str());
  had_ = old != nullptr;
  if (old) old_ = old;
  _putenv((name + "=" + value).c_str());  // the run-time's copy ("NAME=" removes it)
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

ENV_GUARD::~ENV_GUARD() {
  _putenv((name_ + "=" + (had_ ? old_ : "")).c_str());
  // A variable that did not exist before is removed by the null value rather than left behind
  // empty.
  SetEnvironmentVariableW(wide(name_).c_str(), had_ ? wide(old_).c_str() : nullptr);
}

// For a path that does not exist this is INVALID_FILE_ATTRIBUTES.
uint32_t attributes_of(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

void set_attributes(const std::string& path, uint32_t attributes) {
  if (!SetFileAttributesW(wide(path).c_str(), attributes)) {
    throw std::runtime_error("attributes " + path);
  }
}

// share says what others may do with the file while it is held: with 0 any other attempt to open
// it for reading or writing fails.
HELD_FILE::HELD_FILE(const std::string& path, uint32_t share)
    : handle_(CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                          nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("hold " + path);
}

HELD_FILE::~HELD_FILE() { CloseHandle(handle_); }

// The user's SID as text, or "" when one of the steps fails. The buffer takes the TOKEN_USER
// structure and the SID it points to.
std::string me() {
  HANDLE token;
  BYTE user[256];
  DWORD size = 0;
  std::string text;
  LPWSTR sid = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
      text = utf8(sid);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  return text;
}

std::string as_me(std::string sddl) {
  // Each "ME" is replaced, wherever it stands: D:(A;;FA;;;ME) gets the SID as its last field. A
  // SID's text contains no "ME", so the search comes to an end.
  for (size_t at; (at = sddl.find("ME")) != std::string::npos;) sddl.replace(at, 2, me());
  return sddl;
}

// ---- A run kept going ---------------------------------------------------------------

struct HELD_RUN::IMPL {
  // These are this process's ends of the pipes and the run itself. finish() sets input and process
  // to null once closed, which tells the destructor to leave them alone.
  HANDLE input = nullptr, output = nullptr, process = nullptr;
  std::string out;

  bool read_some() {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(output, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    out.append(buffer, got);
    return true;
  }
};

HELD_RUN::HELD_RUN(const std::string& program, const std::string& dir,
                   const std::vector<std::string>& args, const std::vector<std::string>& env)
    : impl_(std::make_unique<IMPL>()) {
  HANDLE in_read, out_write;
  make_pipe(in_read, impl_->input, true);
  make_pipe(impl_->output, out_write, false);
  const std::wstring block = environment_with(env);
  PROCESS_INFORMATION pi;
  try {
    pi = start(command_line(program, args), wide(dir), &block, in_read, out_write,
               GetStdHandle(STD_ERROR_HANDLE));
  } catch (...) {
    // No destructor runs when the constructor throws, so all four pipe ends are closed here.
    for (HANDLE h : {in_read, out_write, impl_->input, impl_->output}) CloseHandle(h);
    throw;
  }
  CloseHandle(in_read);
  // Once this copy is closed, the end of the run also ends the reads of its output.
  CloseHandle(out_write);
  impl_->process = pi.hProcess;
}

HELD_RUN::~HELD_RUN() {
  if (impl_->input) CloseHandle(impl_->input);
  CloseHandle(impl_->output);
  if (impl_->process) {
    // Reached when finish() was not called: the run is stopped, and the wait makes sure it is gone
    // before the test cleans up its files.
    TerminateProcess(impl_->process, 1);
    WaitForSingleObject(impl_->process, INFINITE);
    CloseHandle(impl_->process);
  }
}

// The pipe's reads block: a run that neither writes the text nor ends keeps
// the test waiting, as the program under test itself would.
bool HELD_RUN::wait_for(const std::string& text) {
  // Checked before reading, as an earlier read may already have brought the text. It must be the
  // very end of the output; if more has followed it, reading goes on until the run ends.
  while (!output().ends_with(text)) {
    if (!impl_->read_some()) return false;
  }
  return true;
}

// To be called once: it sends the last keys, closes the input so that the run sees its end, and
// empties the output before waiting, so that the run cannot block on a full pipe.
int HELD_RUN::finish(const std::string& keys) {
  DWORD done = 0;
  if (!keys.empty()) {
    WriteFile(impl_->input, keys.data(), static_cast<DWORD>(keys.size()), &done, nullptr);
  }
  CloseHandle(impl_->input);
  impl_->input = nullptr;
  while (impl_->read_some()) {
  }
  const int status = exit_status(impl_->process);
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  return status;
}

// Converted from the whole raw text each time, so a CR and LF that arrived in two separate reads
// still become one LF.
std::string HELD_RUN::output() const { return lf_lines(impl_->out); }
