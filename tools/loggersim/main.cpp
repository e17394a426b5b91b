// loggersim: a simulated GPS data logger on a pseudo-terminal, for manual runs.
// Prints the device path to open, then serves until standard input closes
// (Ctrl+D) or it is interrupted (Ctrl+C) or terminated (SIGTERM).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "loggersim/loggersim.h"
#include "mtkimage/mtkimage.h"

namespace {

void Usage() {
  fprintf(stderr,
          "usage: loggersim [options]\n"
          "  --image FILE        memory image (raw bytes from address 0)\n"
          "  --script FILE       memory image built from an mtkimage script\n"
          "  --name TEXT         device name\n"
          "  --firmware TEXT     firmware release (B-core_1.2 allows 460800 baud)\n"
          "  --identity TEXT     identification text\n"
          "  --speedup X         run X times faster than real time\n"
          "  --silent | --wrong-identity | --stall-after N | --drop-reply N\n"
          "  --short-reply N | --bad-checksum-reply N | --overlong-reply N\n"
          "  --erase-never-completes | --reject FLAG | --ignore-baud\n");
}

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string and true; a
// file that cannot be opened gives false and leaves *out alone.
bool ReadAll(const char* path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  loggersim::Config cfg;
  loggersim::Faults faults;
  std::vector<uint8_t> image;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value by advancing the loop's own i, so the value is
    // not read as an option and argv[i] in the error messages below is the file name.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage();
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--image") {
      std::string bytes;
      if (!ReadAll(next(), &bytes)) {
        fprintf(stderr, "loggersim: cannot read %s\n", argv[i]);
        return 1;
      }
      image.assign(bytes.begin(), bytes.end());
    } else if (a == "--script") {
      std::string text, error;
      if (!ReadAll(next(), &text) || !mtkimage::BuildFromScript(text, &image, &error)) {
        fprintf(stderr, "loggersim: bad script %s: %s\n", argv[i], error.c_str());
        return 1;
      }
    } else if (a == "--name") {
      cfg.name = next();
    } else if (a == "--firmware") {
      cfg.firmware = next();
    } else if (a == "--identity") {
      cfg.identity = next();
    } else if (a == "--speedup") {
      cfg.speedup = atof(next());
    } else if (a == "--silent") {
      faults.silent = true;
    } else if (a == "--wrong-identity") {
      faults.wrongIdentity = true;
    } else if (a == "--stall-after") {
      faults.stallAfterReplies = atoi(next());
    } else if (a == "--drop-reply") {
      faults.dropReply = atoi(next());
    } else if (a == "--short-reply") {
      faults.shortReply = atoi(next());
    } else if (a == "--bad-checksum-reply") {
      faults.badChecksumReply = atoi(next());
    } else if (a == "--overlong-reply") {
      faults.overlongReply = atoi(next());
    } else if (a == "--erase-never-completes") {
      faults.eraseNeverCompletes = true;
    } else if (a == "--reject") {
      faults.rejectFlag = atoi(next());
    } else if (a == "--ignore-baud") {
      faults.ignoreBaudSwitch = true;
    } else {
      Usage();
      return 2;
    }
  }
  // The default flash is 0x200000 bytes; an image of 0x300000 raises it to that size, a smaller
  // one leaves it. This has to come before the simulator is constructed from cfg.
  if (image.size() > cfg.memorySize) cfg.memorySize = image.size();
  // Ctrl+C and SIGTERM are read from a descriptor beside standard input, so
  // the wait below sees them whichever thread they were sent to. Blocked
  // before the simulator's threads start, which inherit the mask.
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  // The signals must be blocked first, or their default action would end the process before the
  // descriptor could report them. A failure of either call leaves -1 for the one check below.
  const int signals =
      sigprocmask(SIG_BLOCK, &quit, nullptr) == 0 ? signalfd(-1, &quit, SFD_CLOEXEC) : -1;
  if (signals < 0) {
    perror("loggersim: signalfd");
    return 1;
  }
  loggersim::LoggerSim sim(cfg);
  sim.SetMemory(image);
  sim.SetFaults(faults);
  std::string error;
  if (!sim.Start(&error)) {
    fprintf(stderr, "loggersim: %s\n", error.c_str());
    return 1;
  }
  printf("%s\n", sim.DevicePath().c_str());
  // A pipe makes stdout fully buffered, so without the flush a parent process would wait for the
  // path while the loop below runs.
  fflush(stdout);
  // The signal descriptor stands first so that lowering watched to 1 drops standard input and
  // keeps the signals.
  pollfd fds[2] = {{signals, POLLIN, 0}, {0, POLLIN, 0}};
  nfds_t watched = 2;
  for (;;) {
    if (poll(fds, watched, -1) < 0) {
      if (errno == EINTR) continue;
      perror("loggersim: poll");
      break;
    }
    if (fds[0].revents) break;  // interrupted or asked to end
    // With watched at 1 poll leaves fds[1] as it was, so an old revents value must not be looked
    // at.
    if (watched < 2 || !fds[1].revents) continue;
    if (fds[1].revents & POLLNVAL) {
      // No standard input at all: only a signal ends it.
      watched = 1;
      continue;
    }
    char buf[256];
    // The input is thrown away; reading it keeps poll from reporting the same bytes over and over.
    const ssize_t r = read(0, buf, sizeof buf);
    if (r == 0) break;  // standard input closed (Ctrl+D)
    // A lasting read error would wake poll again at once in a busy loop, so standard input is no
    // longer watched.
    if (r < 0 && errno != EINTR && errno != EAGAIN) watched = 1;
  }
  sim.Stop();
  return 0;
}
