/*
 * Runs a program in a child process with posix_spawnp, writes standard input from a string and
 * collects standard output and error into strings through three pipes polled in one loop, then
 * waits for the exit status. The child's environment is this process's with the caller's entries
 * replacing those of the same name. RunOrvexCli and CopyOrvexCli locate the command-line program
 * in the build's binary directory.
 */
#include "tests/support/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace orvex::testing {

namespace {

// "NAME=value" entries of this process with the extra ones over them.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // The name keeps its '=' so an extra entry for one variable cannot replace another whose name
    // merely starts the same; an entry without '=' gives npos + 1, which wraps to 0, an empty name
    // that any extra entry starts with.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.starts_with(name);
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The pointers point into texts, which must stay alive and unchanged until the spawn; the trailing
// nullptr ends the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void CloseAll(std::initializer_list<int*> fds) {
  for (int* fd : fds)
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

}  // namespace

TRunResult RunProgram(const std::vector<std::string>& argv, const TRunOptions& options) {
  TRunResult result;
  int in[2], out[2], err[2];
  // A pipe failure returns the default result after closing the pipes already opened.
  if (::pipe(in) != 0) return result;
  if (::pipe(out) != 0) {
    CloseAll({&in[0], &in[1]});
    return result;
  }
  if (::pipe(err) != 0) {
    CloseAll({&in[0], &in[1], &out[0], &out[1]});
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, options.ErrIntoOut ? out[1] : err[1], STDERR_FILENO);
  // After the dup2 steps, closing all six originals in the child leaves only its standard streams
  // on the pipes, so no stray write end keeps the parent's reads from seeing end of file.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.WorkDir.c_str());

  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(options.Env);
  std::vector<char*> argp = Pointers(args), envp = Pointers(env);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends at once; otherwise reads on out and err would never return
  // 0.
  CloseAll({&in[0], &out[1], &err[1]});
  if (spawned != 0) {
    CloseAll({&in[1], &out[0], &err[0]});
    return result;
  }

  // A program that stops reading early must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  // With no input, stdin is closed at once so the child sees end of file.
  if (options.Input.empty()) CloseAll({&in[1]});
  char buffer[4096];
  // Closed ends are -1, which poll ignores; the loop ends once all three are closed.
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      const ssize_t n = ::write(in[1], options.Input.data() + written, options.Input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed or empty write, or writing the last byte, closes stdin.
      if (n <= 0 || written == options.Input.size()) CloseAll({&in[1]});
    }
    for (int k : {1, 2}) {
      if (!fds[k].revents) continue;
      int& fd = k == 1 ? out[0] : err[0];
      // End of file, or a read error other than EINTR, closes that stream.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) (k == 1 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) CloseAll({&fd});
    }
  }
  CloseAll({&in[1], &out[0], &err[0]});
  int status = 0;
  // Retries waitpid while a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that did not exit normally, such as one killed by a signal, reports -1.
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TRunResult RunOrvexCli(std::vector<std::string> args, const TRunOptions& options) {
  // ORVEX_BIN_DIR must be a string literal, since it is joined with the program name at compile
  // time.
  args.insert(args.begin(), ORVEX_BIN_DIR "/orvexcli");
  return RunProgram(args, options);
}

std::string CopyOrvexCli(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string copy = (fs::path(folder) / "orvexcli").string();
  fs::copy_file(ORVEX_BIN_DIR "/orvexcli", copy, fs::copy_options::overwrite_existing);
  // Adds owner execute permission in case the copy does not carry it over.
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  return copy;
}

}  // namespace orvex::testing
