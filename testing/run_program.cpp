#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "capture.h"

namespace qvtest {

std::string fresh_dir() {
  char pattern[] = "/tmp/quorvel-run-XXXXXX";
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

}  // namespace qvtest
