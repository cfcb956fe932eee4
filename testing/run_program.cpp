/*
 * Runs a program in a forked child with its stdin and stdout redirected, and reports how it ended.
 * One runner feeds finite input through a file and waits without limit; the other refills a pipe
 * until the child ends or a deadline passes. Both keep their scratch files in a fresh folder,
 * which they read from before removing it.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "capture.h"

namespace qvtest {

std::string fresh_dir() {
  char pattern[] = "/tmp/quorvel-run-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern must be a writable array.
  const char* made = mkdtemp(pattern);
  if (!made) std::abort();
  return made;
}

ProgramRun run_program(const std::string& program, const std::string& input, const std::string& cwd) {
  // Files, not pipes, on both ends: no deadlock whatever the sizes.
  std::string dir = fresh_dir();
  std::string in_path = dir + "/stdin", out_path = dir + "/stdout";
  if (FILE* f = std::fopen(in_path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY), out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 125 means the setup failed and 126 that execl did. A relative program path is looked up from
    // cwd, since chdir comes first.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(125);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ProgramRun run{read_file(out_path), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus)};
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  rmdir(dir.c_str());
  return run;
}

EndlessRun run_endless(const std::string& program, const std::string& input, const std::string& out_path,
                       const std::string& cwd, int timeout_s) {
  std::string dir = fresh_dir(), err_path = dir + "/stderr";
  int in[2], out[2] = {-1, -1};
  if (pipe(in) != 0 || (out_path.empty() && pipe(out) != 0)) std::abort();
  if (out_path.empty()) close(out[0]);  // the reader is gone before the first write
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across execl, so the program itself sees EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Without O_CREAT, out_path must already exist, or the child exits with 125.
    int o = out_path.empty() ? out[1] : open(out_path.c_str(), O_WRONLY);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(125);
    close(in[1]);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  close(in[0]);
  if (out_path.empty()) close(out[1]);
  // A blocking write to a full pipe would keep the loop from checking the deadline.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  auto old = std::signal(SIGPIPE, SIG_IGN);  // our writes fail with EPIPE once it has ended
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int wstatus = 0, status = -1;
  std::size_t at = 0;
  for (;;) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      // status keeps its -1 here, so a timeout is not reported as 137 (128 + SIGKILL's 9).
      break;
    }
    ssize_t w = write(in[1], input.data() + at, input.size() - at);
    if (w > 0) {
      // Resumes after a partial write and wraps at the end: with 5 bytes, at 3, writing 2 gives 0.
      // Empty input never gets here, as w is not positive.
      at = (at + static_cast<std::size_t>(w)) % input.size();
    } else {
      pollfd p{in[1], POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  std::signal(SIGPIPE, old);
  close(in[1]);
  EndlessRun run{status, read_file(err_path)};
  unlink(err_path.c_str());
  rmdir(dir.c_str());
  return run;
}

}  // namespace qvtest
