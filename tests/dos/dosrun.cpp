#include "tests/dos/dosrun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string FixtureDir() { return ZARN_DOS_FIXTURES; }
std::string ProgramDir() { return ZARN_DOS_PROGRAMS; }
std::string HostProbe() { return ZARN_HOST_PROBE; }
std::string HostProgram(const std::string& name) {
  if (name == "zarndial") return ZARN_HOST_ZARNDIAL;
  if (name == "cuelga") return ZARN_HOST_CUELGA;
  return std::string(ZARN_HOST_STANDINS) + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DosRunResult::File(const std::string& name) const { return ReadFile(dir + "/" + name); }

bool DosRunResult::Exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

int DosRunResult::ExitCode(const std::string& name) const {
  int code = -1, type = -1;
  if (std::sscanf(File(name).c_str(), "exit %d type %d", &code, &type) != 2) return -1;
  return code;
}

std::string DosRunResult::Row(int y) const {
  if (y < 1 || y > static_cast<int>(screen.rows.size())) return "";
  std::string row = screen.rows[y - 1];
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

std::string DosRunResult::Text() const {
  std::string text;
  for (int y = 1; y <= static_cast<int>(screen.rows.size()); ++y) text += Row(y) + "\n";
  return text;
}

std::string Fed(const std::string& keys, const std::string& result, const std::string& program,
                const std::string& args) {
  return "C:\\KEYFEED.COM " + keys + " " + result + " " + program + (args.empty() ? "" : " " + args);
}

DosRunResult RunInDosBox(const DosRunOrder& order) {
  DosRunResult result;
  result.dir = std::string(ZARN_DOS_RUNS) + "/" + order.name;
  fs::remove_all(result.dir);
  fs::create_directories(result.dir);
  std::vector<std::string> copies = {"KEYFEED.COM", "SCRDUMP.COM", "VECPROBE.COM"};
  copies.insert(copies.end(), order.copies.begin(), order.copies.end());
  for (const std::string& copy : copies) {
    size_t eq = copy.find('=');
    std::string from = copy.substr(0, eq), to = eq == std::string::npos ? from : copy.substr(eq + 1);
    std::string source = FixtureDir() + "/" + from;
    if (!fs::exists(source)) source = ProgramDir() + "/" + from;
    fs::path target = fs::path(result.dir) / to;
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  }
  for (const auto& [path, content] : order.files) {
    fs::path p = fs::path(result.dir) / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string batch = "@echo off\r\ncls\r\n";
  for (const std::string& line : order.lines) batch += line + "\r\n";
  batch += "C:\\SCRDUMP.COM C:\\SCREEN.BIN\r\nexit\r\n";
  std::ofstream(result.dir + "/RUN.BAT", std::ios::binary) << batch;

  std::string command = std::string(ZARN_DOSBOX_RUN) + " -c " + std::to_string(order.cycles) + " -t " +
                        std::to_string(order.seconds) + " -s '" + ZARN_DOS_SCREEN_TOOL + "'";
  if (order.sim) {
    std::string args = "--log " + result.dir + "/sim.log";
    if (!order.scenario.empty()) {
      std::ofstream(result.dir + "/scenario.txt") << order.scenario;
      args += " --scenario " + result.dir + "/scenario.txt";
    }
    command += " -z '" + std::string(ZARN_ZARNSIM) + "' -m '" + args + "'";
    if (order.simPort != 1) command += " -n " + std::to_string(order.simPort);
  }
  command += " '" + result.dir + "' RUN.BAT > '" + result.dir + "/runner.out' 2>&1";
  int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.screenText = result.File("screen.txt");
  ParseScreenFile(result.screenText, result.screen);
  return result;
}
