#include "tests/dos/dosrun.h"

#include "machine/dos/pack/linkmap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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

std::string WithoutCom1(const std::string& record) {
  std::istringstream in(record);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("com1", 0) != 0) out += line + "\n";
  return out;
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

namespace {

// `text` as one word for the shell, whatever it holds (a folder with blanks).
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// How deep a stack from `bottom` to `top` went: up to the lowest word that no longer holds the run
// time's fill pattern ("unused" runs that the key feeder recorded).
long StackDepth(const std::vector<std::pair<long, long>>& unused, long bottom, long top) {
  for (const auto& [from, to] : unused)
    if (from <= bottom && bottom < to) return to >= top ? 0 : top - to;
  return top - bottom;  // not a word left untouched: it overflowed
}

// Every run of ZARNDIAL.COM or CUELGA.COM under the key feeder: the deepest use of its main and
// interrupt stacks, appended to stacks.txt in the run's folder, and a failure when either leaves
// less than kStackMargin free (on a real PC other programs' interrupt handlers run on them too).
const long kStackMargin = 2048;

void CheckStacks(const DosRunOrder& order, const DosRunResult& result) {
  for (const std::string& line : order.lines) {
    std::istringstream words(line);
    std::string feeder, keys, record, program;
    if (!(words >> feeder >> keys >> record >> program) || feeder != "C:\\KEYFEED.COM") continue;
    std::string name = program.substr(program.rfind('\\') + 1);
    if (name != "ZARNDIAL.COM" && name != "CUELGA.COM") continue;
    std::string path = record.substr(3);  // after "C:\\"
    for (char& c : path)
      if (c == '\\') c = '/';
    std::string text = result.File(path);
    if (text.empty()) continue;  // it did not run to its end; the case's own checks say why
    // One line at each shrink of the program's block and one at its end: the main stack as the
    // end found it, the handlers' stack (lent to DOS during program starts) the deepest of those
    // lines where it was within the block.
    struct Snapshot {
      long block;
      std::vector<std::pair<long, long>> unused;
    };
    std::vector<Snapshot> snapshots;
    for (size_t at = text.find("block "); at != std::string::npos; at = text.find("block ", at + 6)) {
      std::istringstream words(text.substr(at + 6, text.find('\r', at) - at - 6));
      std::string block, label;
      words >> block >> label;
      snapshots.push_back({std::stol(block, nullptr, 16), {}});
      for (std::string run; words >> run;)
        snapshots.back().unused.push_back({std::stol(run.substr(0, run.find('-')), nullptr, 16),
                                           std::stol(run.substr(run.find('-') + 1), nullptr, 16)});
    }
    if (snapshots.empty()) {
      ADD_FAILURE() << record << " reports no untouched memory: " << text;
      continue;
    }
    std::string map = ReadFile(ProgramDir() + "/" + name + ".map");
    struct Stack {
      const char* what;
      long bottom, top;
    } stacks[] = {
        {"main", LinkMapSymbol(map, "__stack_bottom"), LinkMapSymbol(map, "__stack_top")},
        {"interrupt", LinkMapSymbol(map, "__interrupt_stack_bottom"), LinkMapSymbol(map, "__interrupt_stack_top")}};
    std::ofstream report(result.dir + "/stacks.txt", std::ios::app);
    report << name;
    for (const Stack& stack : stacks) {
      ASSERT_GE(stack.bottom, 0) << name << ": no " << stack.what << " stack in its map";
      long size = stack.top - stack.bottom, depth = 0;
      if (std::string(stack.what) == "main") depth = StackDepth(snapshots.back().unused, stack.bottom, stack.top);
      else
        for (const Snapshot& snapshot : snapshots)
          if (snapshot.block >= stack.top) depth = std::max(depth, StackDepth(snapshot.unused, stack.bottom, stack.top));
      report << " " << stack.what << " " << depth << " of " << size;
      EXPECT_GE(size - depth, kStackMargin)
          << name << "'s " << stack.what << " stack: " << depth << " of " << size << " bytes used";
    }
    report << "\n";
  }
}

}  // namespace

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
    if (fs::path(from).is_absolute()) source = from;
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

  // The simulator's arguments are a shell's words in the runner: each path one word there, and the
  // whole of them one word here.
  std::string command = ShellWord(ZARN_DOSBOX_RUN) + " -c " + std::to_string(order.cycles) + " -t " +
                        std::to_string(order.seconds) + " -s " + ShellWord(ZARN_DOS_SCREEN_TOOL);
  if (order.sim) {
    std::string args = "--log " + ShellWord(result.dir + "/sim.log");
    if (!order.simArgs.empty()) args += " " + order.simArgs;
    if (!order.scenario.empty()) {
      std::ofstream(result.dir + "/scenario.txt") << order.scenario;
      args += " --scenario " + ShellWord(result.dir + "/scenario.txt");
    }
    command += " -z " + ShellWord(ZARN_ZARNSIM) + " -m " + ShellWord(args);
    if (order.simPort != 1) command += " -n " + std::to_string(order.simPort);
  }
  if (!order.server.empty()) command += " -x " + ShellWord(order.server);
  command += " " + ShellWord(result.dir) + " RUN.BAT > " + ShellWord(result.dir + "/runner.out") + " 2>&1";
  int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.screenText = result.File("screen.txt");
  ParseScreenFile(result.screenText, result.screen);
  CheckStacks(order, result);
  return result;
}
