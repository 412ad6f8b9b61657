#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace testing_support {
namespace {

// Reads every descriptor until all are closed (EIO on a terminal counts as closed).
void Drain(std::vector<std::pair<int, std::string*>> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    for (auto& [fd, sink] : sources) fds.push_back(pollfd{fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        sources.erase(sources.begin() + static_cast<long>(i));
      }
    }
  }
}

// In a child process: becomes the program, or ends with 127.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// The programs as the user of unprivileged runs can reach them. A build tree may lie where
// that user cannot go (a clone in /root, mode 0700), so each program is copied once into a
// directory of its own under /tmp that anyone may search, removed when the tests end.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    if (directory_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // The copy of program; the program itself when it cannot be copied (the run then says
  // why it could not start).
  std::string Of(const std::string& program) {
    auto found = copies_.find(program);
    if (found != copies_.end()) return found->second;
    if (directory_.empty()) {
      char pattern[] = "/tmp/paktest-programs.XXXXXX";
      if (!::mkdtemp(pattern) || ::chmod(pattern, 0755) != 0) return program;
      directory_ = pattern;
    }
    const std::string copy = directory_ + "/" + std::filesystem::path(program).filename().string();
    std::error_code failed;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               failed);
    if (failed || ::chmod(copy.c_str(), 0755) != 0) return program;
    copies_[program] = copy;
    return copy;
  }

 private:
  std::string directory_;
  std::map<std::string, std::string> copies_;
};

ReachableCopies& Copies() {
  static ReachableCopies copies;
  return copies;
}

}  // namespace

void GiveToUnprivileged(const std::string& path) {
  if (::geteuid() != 0) return;
  std::error_code ignored;
  ::lchown(path.c_str(), kNobody, kNobody);
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::lchown(it->path().c_str(), kNobody, kNobody);
  }
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  const bool unprivileged = options.Unprivileged && ::geteuid() == 0;
  const std::string run = unprivileged ? Copies().Of(program) : program;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  bool terminal = options.StdoutTerminal || options.StderrTerminal;
  int master = -1;
  std::string slave_name;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("pty");
    }
    slave_name = ::ptsname(master);
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (terminal) {
      ::setsid();
      int slave = ::open(slave_name.c_str(), O_RDWR);
      termios mode;
      ::tcgetattr(slave, &mode);
      ::cfmakeraw(&mode);
      ::tcsetattr(slave, TCSANOW, &mode);
      if (options.StdoutTerminal) ::dup2(slave, 1);
      if (options.StderrTerminal) ::dup2(slave, 2);
      ::close(slave);
      ::close(master);
    }
    if (!options.StdoutTerminal) {
      if (!options.StdoutFile.empty()) {
        int fd = ::open(options.StdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::close(fd);
      } else {
        ::dup2(out_pipe[1], 1);
      }
    }
    if (!options.StderrTerminal) ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    if (options.FileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                   static_cast<rlim_t>(options.FileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.Alarm > 0) ::alarm(options.Alarm);
    if (unprivileged) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(125);
      }
    }
    if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    for (const std::string& setting : options.Environment) {
      const size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(),
               equals == std::string::npos ? "" : setting.c_str() + equals + 1, 1);
    }
    Exec(run, args);
  }

  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  std::vector<std::pair<int, std::string*>> sources = {{out_pipe[0], &result.Out},
                                                       {err_pipe[0], &result.Err}};
  if (terminal) sources.push_back({master, &result.Out});
  Drain(sources);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& directory) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    Exec(program, args);
  }
  return pid;
}

int WaitProgram(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace testing_support

namespace testing_support {

int RunInChild(const std::string& dir, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
