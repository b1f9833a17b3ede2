// Stands in for iputils' ping: prints a recorded output for the host it is asked about, so that
// tests can see what a loopback ping cannot produce (lost replies, TTL expired, unknown hosts, a
// ping that never ends).
//
//   fake_ping_tool <recordings> -n -c 3 -W 2 -t 255 -4 -- <host>
//
// The recording is <recordings>/<host>.txt, else <recordings>/default.txt. Its lines are printed
// as they stand, except for these directives:
//   #stderr <text>   print the text on standard error
//   #sleep <ms>      pause
//   #hang            never end (until killed)
//   #exit <code>     the exit code (0 when absent)
// Each run appends "start <host> <pid>" and, when it ends by itself, "end <host> <pid>" to
// <recordings>/calls.log. Any other command line ends with exit code 64.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

void logCall(const std::string& folder, const std::string& event, const std::string& host) {
  std::ofstream log(folder + "/calls.log", std::ios::app);
  log << event << ' ' << host << ' ' << getpid() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::vector<std::string> expected = {"-n", "-c", "3", "-W", "2", "-t", "255", "-4", "--"};
  if (args.size() != expected.size() + 2 || !std::equal(expected.begin(), expected.end(), args.begin() + 1)) {
    std::cerr << "fake_ping_tool: unexpected command line:";
    for (const std::string& arg : args) std::cerr << " [" << arg << ']';
    std::cerr << std::endl;
    return 64;
  }
  const std::string& folder = args.front();
  const std::string& host = args.back();
  logCall(folder, "start", host);

  std::ifstream recording(folder + "/" + host + ".txt");
  if (!recording) recording.open(folder + "/default.txt");
  if (!recording) {
    std::cerr << "fake_ping_tool: no recording for " << host << std::endl;
    return 64;
  }
  int exitCode = 0;
  std::string line;
  while (std::getline(recording, line)) {
    if (line.rfind("#stderr ", 0) == 0) {
      std::cerr << line.substr(8) << std::endl;
    } else if (line.rfind("#sleep ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(7))));
    } else if (line == "#hang") {
      while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (line.rfind("#exit ", 0) == 0) {
      exitCode = std::stoi(line.substr(6));
    } else {
      std::cout << line << std::endl;  // flushed line by line, as ping's output reaches a pipe
    }
  }
  logCall(folder, "end", host);
  return exitCode;
}
