// Starts monsim for a test: its slave path, its log and its image, and the control pipe on its standard
// input. The destructor ends it (the end of its input) and waits for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

class Monsim {
public:
  explicit Monsim(const std::vector<std::string> &options) {
    log = dir / "monsim.log";
    image = dir / "image.bin";
    int in[2], out[2];
    // The test's ends stay out of other children, or monsim would never see the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<std::string> args{MONSIM_PATH, "-l", log, "-o", image, "-t", "100"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char *> argv;
      for (std::string &a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(MONSIM_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    control_ = in[1];
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      slave += c;
    close(out[0]);
  }
  ~Monsim() { Quit(); }

  // Sends a control line ("say ...", "break").
  void Control(const std::string &line) {
    if (control_ >= 0) {
      std::string text = line + "\n";
      (void)!write(control_, text.data(), text.size());
    }
  }
  // Ends monsim and waits for it; its log and image are then complete.
  void Quit() {
    if (control_ >= 0) {
      close(control_);
      control_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  // Kills monsim at once, as a board that is switched off: its end of the line closes with nothing said.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    Quit();
  }
  std::string Log() const { return testsupport::ReadFile(log); }
  // Everything monsim received, escaped as in its log.
  std::string Received() const {
    std::string all, line;
    std::istringstream in(Log());
    while (std::getline(in, line))
      if (!line.empty() && line[0] == '<')
        all += line.substr(1);
    return all;
  }
  std::string Image() const { return testsupport::ReadFile(image); }

  testsupport::TempDir dir{"monsim"};
  std::string slave, log, image;

private:
  pid_t pid_ = -1;
  int control_ = -1;
};
