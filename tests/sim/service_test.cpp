// The standalone program's own files and signals: the state folder read and written safely,
// the accounts file's doubtful lines, and SIGHUP stopping it as SIGTERM does.
#include <sys/stat.h>

#include "sim/simlog.h"
#include "tests/sim/standalone.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What stands in the state folder as the line's state file when the program starts.
enum class StateSetup { kLinkToDevZero, kLinkOutside, kFolder, kOverlong, kFifo, kOthersMayWrite, kUserNotANumber };

struct StateRow {
  const char* name;
  StateSetup setup;
  const char* readFault;    // after "cannot read state file PATH: "
  const char* writeFault;   // after "cannot write state file PATH: " ("" written)
};

class StateFolder : public ::testing::TestWithParam<StateRow> {};

// Whatever stands there, the program starts, says what it could not read (on stderr and in the
// log, naming the file), serves the line, writes its state as a file of its own (never through
// a link) or says why not, and stops cleanly.
TEST_P(StateFolder, AFaultIsSaidAndTheLineServed) {
  const StateRow& row = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("zarnsim-statefolder-" + std::to_string(getpid()) + row.name);
  fs::remove_all(dir);
  fs::create_directories(dir / "states");
  const std::string state = (dir / "states" / "zarnsim.line1.state").string();
  const std::string outside = (dir / "outside.txt").string();
  std::ofstream(outside) << "keep\n";
  switch (row.setup) {
    case StateSetup::kLinkToDevZero: fs::create_symlink("/dev/zero", state); break;
    case StateSetup::kLinkOutside: fs::create_symlink(outside, state); break;
    case StateSetup::kFolder: fs::create_directory(state); break;
    case StateSetup::kOverlong: std::ofstream(state) << "mode=data\n" << std::string(100000, '#') << "\n"; break;
    case StateSetup::kFifo: mkfifo(state.c_str(), 0600); break;
    case StateSetup::kOthersMayWrite:
      std::ofstream(state) << "mode=command\nuser=" << getuid() << "\n";
      chmod(state.c_str(), 0622);
      break;
    case StateSetup::kUserNotANumber: std::ofstream(state) << "mode=command\nuser=abc\n"; break;
  }
  Server server("raw", false, {"--lines", "1", "--state", (dir / "states").string()}, "account=ana:s3creta\n");
  ASSERT_GT(server.port(), 0) << server.errors();
  {
    Conn line(server.port());
    line.Send("at\r");
    EXPECT_EQ(Quote(line.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));   // the line starts afresh
    line.Send("atd1\r");
    line.Until("CONNECT");
    line.Send("\r");
    line.Until("Usuario: ");
    line.Send("ana\r");
    line.Until("paso: ");
    line.Send("s3creta\r");   // accepted: the call is left up at the terminal's prompt
    line.Until(")? ... ");
  }
  EXPECT_EQ(server.Terminate(), 0);
  const std::string err = server.LateErrors(), log = server.Log();
  const std::string read = "cannot read state file " + state + ": " + row.readFault + "; the line starts afresh";
  EXPECT_NE(err.find("zarnsim: " + read + "\n"), std::string::npos) << err;
  EXPECT_NE(log.find(read), std::string::npos) << log;
  EXPECT_EQ(log.find("state loaded"), std::string::npos) << log;
  if (*row.writeFault) {
    const std::string write = "cannot write state file " + state + ": " + row.writeFault;
    EXPECT_NE(err.find("zarnsim: " + write + "\n"), std::string::npos) << err;
    EXPECT_NE(log.find(write), std::string::npos) << log;
    EXPECT_EQ(err.find(write, err.find(write) + 1), std::string::npos) << err;   // said once on stderr
  } else {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state))) << state;
    const std::string text = ReadAll(state);
    EXPECT_NE(text.find("mode=data"), std::string::npos) << text;
    EXPECT_NE(text.find("server_stage=terminal"), std::string::npos) << text;
    EXPECT_EQ(text.find("ana"), std::string::npos) << text;   // the name typed is not kept
  }
  EXPECT_EQ(ReadAll(outside), "keep\n");
  fs::remove_all(dir);
}

const StateRow kStateRows[] = {
    {"LinkToDevZero", StateSetup::kLinkToDevZero, "a symbolic link, not followed", ""},
    {"LinkOutside", StateSetup::kLinkOutside, "a symbolic link, not followed", ""},
    {"Folder", StateSetup::kFolder, "a folder, not a file", "Is a directory"},
    {"Overlong", StateSetup::kOverlong, "longer than 8192 bytes", ""},
    {"Pipe", StateSetup::kFifo, "not a regular file", ""},
    {"OthersMayWrite", StateSetup::kOthersMayWrite, "writable by other users", ""},
    {"UserNotANumber", StateSetup::kUserNotANumber, "its user is not a user's number", ""},
};
INSTANTIATE_TEST_SUITE_P(Setups, StateFolder, ::testing::ValuesIn(kStateRows),
                         [](const auto& info) { return info.param.name; });

struct MovedRow {
  const char* name;
  bool removed;   // else renamed, and a link to another folder put in its place
};

class StateFolderMoved : public ::testing::TestWithParam<MovedRow> {};

// The state folder is the one the program started with: moved away and replaced by a link to
// another while a call waits, the state goes to the moved folder and nothing to the other;
// removed, the state is said to be lost.
TEST_P(StateFolderMoved, NothingIsWrittenElsewhere) {
  const fs::path dir = fs::temp_directory_path() / ("zarnsim-statemoved-" + std::to_string(getpid()) + GetParam().name);
  fs::remove_all(dir);
  const fs::path states = dir / "states", other = dir / "other";
  fs::create_directories(states);
  fs::create_directories(other);
  Server server("raw", false, {"--lines", "1", "--state", states.string()}, "account=ana:s3creta\n");
  ASSERT_GT(server.port(), 0) << server.errors();
  {
    Conn line(server.port());
    line.Send("atd1\r");
    line.Until("CONNECT");
    line.Send("\r");
    line.Until("Usuario: ");
    line.Send("ana\r");
    line.Until("paso: ");
  }
  if (GetParam().removed) {
    fs::remove_all(states);
  } else {
    fs::rename(states, dir / "moved");
    fs::create_directory_symlink(other, states);
  }
  EXPECT_EQ(server.Terminate(), 0);
  const std::string state = (states / "zarnsim.line1.state").string();
  EXPECT_TRUE(fs::is_empty(other));
  if (GetParam().removed) {
    const std::string err = server.LateErrors();
    EXPECT_NE(err.find("zarnsim: cannot write state file " + state + ": its folder was removed\n"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(states));
  } else {
    EXPECT_NE(ReadAll((dir / "moved" / "zarnsim.line1.state").string()).find("server_user=ana\n"), std::string::npos);
  }
  fs::remove_all(dir);
}

const MovedRow kMovedRows[] = {{"ReplacedByALink", false}, {"Removed", true}};
INSTANTIATE_TEST_SUITE_P(Changes, StateFolderMoved, ::testing::ValuesIn(kMovedRows),
                         [](const auto& info) { return info.param.name; });

// A call left at the password prompt keeps the name typed: the next program's password is
// checked against it.
TEST(StateFolderLogin, ANameWaitingForItsPasswordIsKept) {
  const fs::path dir = fs::temp_directory_path() / ("zarnsim-statelogin-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (int run = 0; run < 2; ++run) {
    Server server("raw", false, {"--lines", "1", "--state", dir.string()}, "account=ana:s3creta\n");
    ASSERT_GT(server.port(), 0) << server.errors();
    {
      Conn line(server.port());
      if (run == 0) {
        line.Send("atd1\r");
        line.Until("CONNECT");
        line.Send("\r");
        line.Until("Usuario: ");
        line.Send("ana\r");
        line.Until("paso: ");
      } else {
        line.Send("s3creta\r");
        EXPECT_NE(line.Until(")? ... ").find(")? ... "), std::string::npos);
      }
    }
    EXPECT_EQ(server.Terminate(), 0);
    if (run == 0) EXPECT_NE(ReadAll((dir / "zarnsim.line1.state").string()).find("server_user=ana\n"), std::string::npos);
  }
  fs::remove_all(dir);
}

// SIGHUP (the terminal the program was started from closed) stops it as SIGTERM does: exit 0,
// every connection's session ended in the log and the state folder written: the one call a user
// may leave waiting is kept, the other lines are idle.
TEST(StopSignal, HangupStopsCleanly) {
  const fs::path dir = fs::temp_directory_path() / ("zarnsim-hangup-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Server server("raw", false, {"--lines", "3", "--state", dir.string()}, "lines_per_user=3\n");
  ASSERT_GT(server.port(), 0) << server.errors();
  std::vector<std::unique_ptr<Conn>> lines;
  for (int i = 0; i < 3; ++i) {
    lines.push_back(std::make_unique<Conn>(server.port()));
    lines.back()->Send("atd1\r");
    lines.back()->Until("CONNECT");
  }
  kill(server.pid(), SIGHUP);
  EXPECT_EQ(server.WaitExit(), 0);
  const std::string log = server.Log();
  int waiting = 0;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NE(log.find(" conn" + std::to_string(k) + " session end: data, call up"), std::string::npos) << log;
    const std::string state = ReadAll((dir / ("zarnsim.line" + std::to_string(k) + ".state")).string());
    if (state.find("mode=data") != std::string::npos && state.find("\nuser=") != std::string::npos) ++waiting;
    else EXPECT_EQ(state, "mode=idle\n") << k;
  }
  EXPECT_EQ(waiting, 1) << log;
  fs::remove_all(dir);
}

// An accounts file's lines that are taken but cannot work as meant are warned of by line, with
// the name and never the password; a file that cannot be read is refused with the reason.
TEST(AccountsFile, DoubtfulLinesAreWarnedOfAndAFolderRefusedWithTheReason) {
  const fs::path dir = fs::temp_directory_path() / ("zarnsim-accountsfile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "accounts").string();
  std::ofstream(file, std::ios::binary) << "luis:uno-clave\nana:\n# again\nluis:dos-clave\n"
                                        << std::string("nu\0l:tres-clave\n", 16) << "eva:cuatro-clave\n";
  Server server("raw", true, {"--ip", "loopback", "--accounts", file});
  ASSERT_GT(server.port(), 0) << server.errors();
  EXPECT_EQ(server.Terminate(), 0);
  const std::string err = server.LateErrors(), log = server.Log();
  for (const std::string& w : {file + ": line 2: account \"ana\": an empty password",
                               file + ": line 4: account \"luis\" again (first on line 1): either password opens it",
                               file + ": line 5: account \"nu\\x00l\": the name holds a NUL, CR, LF, backspace or "
                                      "delete, which nobody can type"}) {
    EXPECT_NE(err.find("zarnsim: warning: " + w + "\n"), std::string::npos) << err;
    EXPECT_NE(log.find("accounts: warning: " + w), std::string::npos) << log;
  }
  EXPECT_EQ(err.find("line 6"), std::string::npos) << err;
  EXPECT_EQ(err.find("-clave"), std::string::npos) << err;
  EXPECT_EQ(log.find("-clave"), std::string::npos) << log;
  Server folder("raw", true, {"--ip", "loopback", "--accounts", dir.string()});
  EXPECT_EQ(folder.WaitExit(), 1);
  EXPECT_EQ(folder.errors(), "zarnsim: cannot read " + dir.string() + ": Is a directory\n");
  fs::remove_all(dir);
}

}  // namespace
