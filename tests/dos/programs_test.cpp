// ZARNDIAL.COM and CUELGA.COM end to end in DOSBox, COM1 wired to the standalone simulator, with
// the stand-in packet driver and terminator; and the same runs on the host machine, screen by
// screen.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/dos/dosrun.h"
#include "tests/dos/hostrun.h"

namespace {

const char kConfig[] =
    "baudios=2400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\ncslip=no\r\n";
const char kPassword[] = "zarn\\r";  // in the key feeder's notation

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A dialer run in C:\ with the stand-ins, COM1 on the simulator: vectors recorded before it, its
// exit in DIAL.TXT, the BIOS keyboard ring in RING.TXT and its screen in DIAL.BIN, vectors again
// after it.
DosRunOrder DialerOrder(const std::string& name, const std::string& keys, const std::string& scenario = "") {
  DosRunOrder order;
  order.name = name;
  order.sim = true;
  order.scenario = scenario;
  order.copies = {"KBRING.COM", "ZARNDIAL.COM", "CUELGA.COM", "TERMIN.COM", "PKTDRV.COM=SLIPPER.EXE"};
  order.files["ZARNDIAL.CNF"] = kConfig;
  order.files["K.TXT"] = keys;
  order.lines = {"C:\\VECPROBE.COM C:\\BEFORE.TXT", Fed("C:\\K.TXT", "C:\\DIAL.TXT", "C:\\ZARNDIAL.COM"),
                "C:\\KBRING.COM C:\\RING.TXT", "C:\\SCRDUMP.COM C:\\DIAL.BIN", "C:\\VECPROBE.COM C:\\AFTER.TXT"};
  return order;
}

// The characters of `keys` (in the key feeder's notation, Enter left out) that RING.TXT still
// shows in a slot of the BIOS keyboard ring.
std::string KeysLeftInTheRing(const DosRunResult& run, std::string keys) {
  for (size_t at = keys.find("\\r"); at != std::string::npos; at = keys.find("\\r")) keys.erase(at, 2);
  std::istringstream ring(run.File("RING.TXT"));
  std::string word, left;
  ring >> word;
  if (word != "ring") return "(no record)";
  for (int slot = 0; slot < 16 && ring >> word; ++slot) {
    const char c = static_cast<char>(std::stoi(word, nullptr, 16) & 0xFF);
    if (c != 0 && keys.find(c) != std::string::npos) left += c;
  }
  return left;
}

// The order of the simulator's log lines: `first` comes before `second`.
bool Before(const std::string& log, const std::string& first, const std::string& second) {
  size_t a = log.find(first), b = log.find(second);
  return a != std::string::npos && b != std::string::npos && a < b;
}

TEST(DosPrograms, ConnectsStartsTheDriverThenCuelgaHangsUp) {
  DosRunOrder order = DialerOrder("success", kPassword);
  order.lines.push_back(Fed("C:\\K.TXT", "C:\\CUELGA.TXT", "C:\\CUELGA.COM"));
  order.lines.push_back("C:\\VECPROBE.COM C:\\END.TXT");
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0) << run.File("dial.txt");
  EXPECT_EQ(KeysLeftInTheRing(run, kPassword), "") << run.File("RING.TXT");
  EXPECT_NE(run.File("SLIPPER.LOG").find("tail=[com1 vec=0x66 baud=2400 ether]"), std::string::npos)
      << run.File("SLIPPER.LOG");
  EXPECT_TRUE(Has(run.File("CUELGA.CNF"), "puerta=com1")) << run.File("CUELGA.CNF");
  // Between the programs the driver holds 66h; everything else is as before.
  std::string before = run.File("BEFORE.TXT"), after = run.File("AFTER.TXT");
  EXPECT_NE(after, before);
  EXPECT_EQ(after.substr(0, after.find("vector 66")), before.substr(0, before.find("vector 66")));

  EXPECT_EQ(run.ExitCode("CUELGA.TXT"), 0) << run.File("screen.txt");
  EXPECT_EQ(run.File("END.TXT"), before);  // the driver is gone, its vector back
  EXPECT_TRUE(Has(run.File("TERMIN.LOG"), "info ok, terminated")) << run.File("TERMIN.LOG");
  // The modem stayed in the call until the hang-up: escape, "at h0", then DTR dropped.
  std::string log = run.File("sim.log");
  EXPECT_TRUE(Before(log, "call up", "data from PC \"+++\"")) << log;
  EXPECT_FALSE(Before(log, "call down", "data from PC \"+++\"")) << log;
  EXPECT_TRUE(Before(log, "escape sequence", "command \"at h0\"")) << log;
  EXPECT_TRUE(Before(log, "call down: H0", "DTR drop")) << log;
}

TEST(DosPrograms, CompressedSlipStartsTheOtherDriver) {
  DosRunOrder order = DialerOrder("cslip", kPassword);
  order.copies.back() = "PKTDRV.COM=CSLIPPER.EXE";
  std::string config = kConfig;
  order.files["ZARNDIAL.CNF"] = config.replace(config.find("cslip=no"), 8, "cslip=si");
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0);
  EXPECT_TRUE(Has(run.File("CSLIPPER.LOG"), "tail=[com1 vec=0x66 baud=2400 ether]")) << run.File("CSLIPPER.LOG");
  EXPECT_TRUE(Has(ReadFile(run.dir + "/dial.txt"), "---Lanzando el CSLIP")) << ReadFile(run.dir + "/dial.txt");
}

// After the dialer has left the call up, a DOS program of its own drives COM1 and pings the
// gateway of the simulator's IP side (loopback only) with a SLIP frame.
TEST(DosPrograms, APingThroughTheLineAfterTheDialer) {
  DosRunOrder order = DialerOrder("ping", kPassword, "connect= 38400\naccount=demo:zarn\n");
  order.simArgs = "--ip loopback";
  order.copies.push_back("PINGGW.COM");
  order.lines.push_back(Fed("C:\\K.TXT", "C:\\PING.TXT", "C:\\PINGGW.COM", "10.0.2.15 10.0.2.2"));
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0) << run.File("dial.txt");
  EXPECT_EQ(run.ExitCode("PING.TXT"), 0) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "Your address is 10.0.2.15")) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "PINGGW: echo request 10.0.2.15 -> 10.0.2.2, 51 bytes in a SLIP frame")) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "PINGGW: echo reply from 10.0.2.2 to 10.0.2.15, seq 1, ttl 255, 51 bytes\n"
                              "PINGGW: checksums ok, data ok")) << run.Text();
  std::string log = run.File("sim.log");
  EXPECT_TRUE(Has(log, "ip: session start, loopback only")) << log;
  EXPECT_FALSE(Has(log, "ip: dropped")) << log;
}

// Failures of the dialer that hang up (when a call was made) and end with exit code 1.
struct Failure {
  const char* name;
  const char* scenario;
  const char* keys;
  const char* shown;  // a line the screen shows
  bool called;        // a call was made (and must be hung up)
  const char* settings = kConfig;
  const char* logged = "";  // a line of the simulator's log
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class DosDialerFailure : public testing::TestWithParam<Failure> {};

TEST_P(DosDialerFailure, EndsWithExitCodeOne) {
  const Failure& f = GetParam();
  DosRunOrder order = DialerOrder(std::string("fail-") + f.name, f.keys, f.scenario);
  order.files["ZARNDIAL.CNF"] = f.settings;
  if (std::string(f.name) == "nodriver") order.copies.pop_back();
  if (std::string(f.name) == "notresident") order.files["PKTFAIL.TXT"] = "";
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 1);
  EXPECT_EQ(KeysLeftInTheRing(run, f.keys), "") << run.File("RING.TXT");
  EXPECT_TRUE(Has(ReadFile(run.dir + "/dial.txt"), f.shown)) << ReadFile(run.dir + "/dial.txt");
  std::string log = run.File("sim.log");
  EXPECT_EQ(Has(log, "call up"), f.called) << log;
  if (f.called) EXPECT_TRUE(Has(log, "call down")) << log;
  EXPECT_TRUE(Has(log, f.logged)) << log;
  EXPECT_EQ(run.File("AFTER.TXT"), run.File("BEFORE.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Dos, DosDialerFailure,
    testing::Values(
        Failure{"passwords", "", "uno\\rdos\\rtres\\r", "**¡Demasiados Intentos. El servidor ha cortado", true},
        Failure{"silent", "dead=yes\n", "", "***Imposible establecer la conexion con el servidor SLIP", false},
        Failure{"nodriver", "", kPassword, "**No se ha podido lanzar el SLIP", true},
        Failure{"notresident", "", kPassword, "El packet driver no ha quedado residente", true},
        // The dial's wait (12 s) ends before the modem connects: the hang-up's "at" stops it.
        Failure{"stilldialling", "dial_ms=25000\n", "", "***No se ha podido establecer la llamada", false,
                "baudios=2400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=40\r\n",
                "dial aborted by a character from the PC"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// A call the modem still holds, in data mode or at the server's login prompt: the first "at" goes
// to the server, the dialer hangs the call up as the hang-up program does, then dials.
TEST(DosPrograms, ACallLeftUpIsHungUpBeforeTheDial) {
  for (const char* start : {"data", "login"}) {
    SCOPED_TRACE(start);
    DosRunResult run = RunInDosBox(DialerOrder(std::string("leftup-") + start, kPassword,
                                               std::string("start=") + start + "\n"));
    ASSERT_EQ(run.status, 0) << run.File("runner.out");
    EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0) << run.File("dial.txt");
    std::string log = run.File("sim.log");
    EXPECT_TRUE(Before(log, "data from PC \"at\\r\"", "escape sequence")) << log;
    EXPECT_TRUE(Before(log, "escape sequence", "call down: H0")) << log;
    EXPECT_TRUE(Before(log, "call down: H0", "dial 5551234")) << log;
    EXPECT_TRUE(Has(log, "login accepted for \"demo\"")) << log;
    EXPECT_FALSE(Has(log, "server: too many")) << log;
  }
}

TEST(DosPrograms, CtrlBreakDuringAWaitEndsWith255AndRestoresThePort) {
  // The break comes while the dialer waits for the modem to connect (the dial takes 8 s).
  DosRunResult run = RunInDosBox(DialerOrder("break", "{60}\\B", "dial_ms=8000\n"));
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 255);
  EXPECT_EQ(run.File("AFTER.TXT"), run.File("BEFORE.TXT"));  // serial vector, mask, 0 and 1Bh
  EXPECT_TRUE(Has(run.File("sim.log"), "dial 5551234")) << run.File("sim.log");
}

// The dialer's pauses with the timer's channel 0 in mode 3, as DOSBox's BIOS leaves it, and in
// mode 2, as other BIOSes do (PITMODE.COM before the dialer, mode 3 put back after it). Once the
// speed is read the dialer sends three pairs of carriage returns 200 ms apart, then, 2000 ms and a
// further 200 ms later, the one before the login: the simulator's log times them on the wall
// clock, which a loaded host stretches (the bounds allow half as much again, well short of twice).
class DosTimerMode : public testing::TestWithParam<int> {};

TEST_P(DosTimerMode, PausesLastWhatTheDialerAsks) {
  const int mode = GetParam();
  DosRunOrder order = DialerOrder("pauses-mode" + std::to_string(mode), kPassword);
  order.copies.push_back("PITMODE.COM");
  order.lines.insert(order.lines.begin(), "C:\\PITMODE.COM " + std::to_string(mode) + " C:\\PIT.TXT");
  order.lines.push_back("C:\\PITMODE.COM 3 C:\\BACK.TXT");
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0) << run.File("dial.txt");
  EXPECT_EQ(run.File("PIT.TXT"), std::string("status 36 then ") + (mode == 2 ? "34" : "36") + "\r\n");

  // The bursts of carriage returns from the PC before the login name, by their first byte's time.
  std::istringstream log(run.File("sim.log"));
  std::vector<double> bursts;
  for (std::string line; std::getline(log, line) && !Has(line, "data from PC \"demo");) {
    double ms = 0;
    if (!Has(line, "data from PC \"\\r") || std::sscanf(line.c_str(), "%lf", &ms) != 1) continue;
    if (bursts.empty() || ms - bursts.back() > 100) bursts.push_back(ms);
  }
  ASSERT_EQ(bursts.size(), 4u) << run.File("sim.log");
  const double expected[3] = {200, 200, 2200};
  std::ofstream report(run.dir + "/pauses.txt");
  for (int i = 0; i < 3; ++i) {
    const double pause = bursts[i + 1] - bursts[i];
    report << "mode " << mode << " pause " << i + 1 << ": " << pause << " ms of " << expected[i] << "\n";
    EXPECT_GE(pause, expected[i] * 0.75) << "pause " << i + 1;
    EXPECT_LE(pause, expected[i] * 1.5) << "pause " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Dos, DosTimerMode, testing::Values(3, 2),
                         [](const testing::TestParamInfo<int>& info) { return "mode" + std::to_string(info.param); });

// The DOS demo as a user without a display runs it: the dial with the password typed in, a ping
// through our packet driver, a file fetched by TCP and checked, then the hang-up, each program's
// last screen left in the demo folder as text and picture. The folder's name has a blank, as a
// user's folder may.
TEST(DosPrograms, HeadlessDemoDialsPingsThenHangsUp) {
  std::string dir = std::string(ZARN_DOS_RUNS) + "/demo folder";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(ZARN_DOS_RUNS);  // the demo's output goes beside its folder
  std::string out = dir + ".out";
  int status = std::system(
      (std::string(ZARN_DOS_DEMO) + " --headless '" + ZARN_BUILD_DIR + "' '" + dir + "' > '" + out + "' 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
  DosRunResult run;
  run.dir = dir;
  EXPECT_EQ(run.ExitCode("ZARNDIAL.RC"), 0) << run.File("ZARNDIAL.RC");
  EXPECT_EQ(run.ExitCode("CUELGA.RC"), 0) << run.File("CUELGA.RC");
  ASSERT_TRUE(ParseScreenFile(run.File("zarndial.txt"), run.screen)) << ReadFile(out);
  EXPECT_TRUE(Has(run.Text(), "Your address is 10.0.2.15")) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "---Lanzado el SLIP")) << run.Text();
  EXPECT_EQ(run.ExitCode("PKTPING.RC"), 0) << run.File("PKTPING.RC");
  ASSERT_TRUE(ParseScreenFile(run.File("pktping.txt"), run.screen)) << ReadFile(out);
  EXPECT_TRUE(Has(run.Text(), "Reply from 10.0.2.2: seq 4")) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "PKTPING: 4 sent, 4 received")) << run.Text();
  EXPECT_EQ(run.ExitCode("PKTGET.RC"), 0) << run.File("PKTGET.RC");
  EXPECT_TRUE(Has(ReadFile(out), "== The server sent 32768 bytes, CRC-32 ")) << ReadFile(out);
  ASSERT_TRUE(ParseScreenFile(run.File("cuelga.txt"), run.screen)) << ReadFile(out);
  EXPECT_TRUE(Has(run.Text(), "Packet driver SLIPPER (class 1) at 0x66 removed")) << run.Text();
  EXPECT_TRUE(Has(run.Text(), "---Colgado el teléfono")) << run.Text();
  EXPECT_TRUE(run.Exists("zarndial.png") && run.Exists("cuelga.png"));
  // What the user reads in the terminal.
  EXPECT_TRUE(Has(ReadFile(out), "ZARNDIAL.COM ended with exit code 0")) << ReadFile(out);
  EXPECT_TRUE(Has(ReadFile(out), "PKTPING.COM ended with exit code 0")) << ReadFile(out);
  EXPECT_TRUE(Has(ReadFile(out), "CUELGA.COM ended with exit code 0")) << ReadFile(out);
}

// ---- Both machines agree --------------------------------------------------------------------

// The screen file with the cells of `path` (where it appears) blanked out.
std::string WithoutPath(std::string text, const std::string& path) {
  for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at))
    text.replace(at, path.size(), std::string(path.size(), '#'));
  return text;
}

struct Agreement {
  const char* name;
  const char* scenario;
  std::vector<const char*> passwords;
  bool driver;
};

void PrintTo(const Agreement& a, std::ostream* os) { *os << a.name; }

class BothMachines : public testing::TestWithParam<Agreement> {};

TEST_P(BothMachines, LeaveTheSameScreen) {
  const Agreement& a = GetParam();
  if (!std::filesystem::exists(HostProgram("termin.com"))) GTEST_SKIP() << "no host stand-ins built";
  // Host: a folder /tmp/zdXXXXXX is C:\tmp\zdXXXXXX; DOS: C:\RUN\ZDCASE01, of the same length.
  char hostDir[] = "/tmp/zdXXXXXX";
  ASSERT_NE(mkdtemp(hostDir), nullptr);
  std::string hostDos = std::string("C:") + hostDir;
  for (char& c : hostDos)
    if (c == '/') c = '\\';
  std::string sub = "ZD" + std::string(a.name).substr(0, 6);
  for (char& c : sub) c = static_cast<char>(toupper(c));
  while (sub.size() < 8) sub += '0';
  std::string dosDir = "C:\\RUN\\" + sub;
  ASSERT_EQ(dosDir.size(), hostDos.size());

  std::string keys;
  HostRunOrder host;
  host.dir = hostDir;
  host.program = HostProgram("zarndial");
  for (const char* p : a.passwords) {
    keys += std::string(p) + "\\r";
    host.typing.push_back({"(Por favor) Palabra de paso de", std::string(p) + "\r"});
  }
  // With no keys to type the host run need not keep to the wall clock (a modem that is off costs the
  // dialer over half a minute of waits).
  if (a.passwords.empty()) host.environment.push_back("ZARNPC_CLOCK=machine");
  std::ofstream(host.dir + "/zarndial.cnf") << kConfig;
  std::filesystem::copy_file(HostProgram("termin.com"), host.dir + "/termin.com");
  if (a.driver) std::filesystem::copy_file(HostProgram("slipper.exe"), host.dir + "/slipper.exe");
  if (*a.scenario) {
    host.scenario = host.dir + "/scenario.txt";
    std::ofstream(host.scenario) << a.scenario;
  }
  HostRunResult onHost = RunOnHost(host);

  DosRunOrder order;
  order.name = std::string("agree-") + a.name;
  order.sim = true;
  order.scenario = a.scenario;
  std::string folder = "RUN/" + sub + "/";
  order.copies = {"ZARNDIAL.COM=" + folder + "ZARNDIAL.COM", "TERMIN.COM=" + folder + "TERMIN.COM"};
  if (a.driver) order.copies.push_back("PKTDRV.COM=" + folder + "SLIPPER.EXE");
  order.files[folder + "ZARNDIAL.CNF"] = kConfig;
  order.files["K.TXT"] = keys;
  order.lines = {"cd \\RUN\\" + sub, Fed("C:\\K.TXT", "C:\\DIAL.TXT", dosDir + "\\ZARNDIAL.COM"), "cd \\"};
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");

  EXPECT_EQ(run.ExitCode("DIAL.TXT"), onHost.exitCode);
  ASSERT_FALSE(onHost.screenText.empty()) << onHost.output;
  std::ofstream(run.dir + "/host-screen.txt") << onHost.screenText;
  EXPECT_EQ(WithoutPath(run.screenText, dosDir), WithoutPath(onHost.screenText, hostDos));
  std::filesystem::remove_all(hostDir);
}

// A line at 38400 bit/s. When the dialer lets the port go right after a matched text and takes it
// again to hang up, the LF that followed the text's CR is thrown away if it was still on its way
// (the port's set-up discards a waiting byte). DOSBox passes bytes on at the line rate, the host
// machine's simulator at once: the scenarios that hang up so space the bytes 40 ms apart, so that
// the LF comes late on both machines. The spacing is on the wall clock and DOSBox's emulated time
// falls behind it on a loaded host, so the spacing leaves the dialer's few emulated milliseconds
// from the CR to letting the port go ample room.
INSTANTIATE_TEST_SUITE_P(Dos, BothMachines,
                         testing::Values(Agreement{"success", "connect= 38400\n", {"zarn"}, true},
                                         Agreement{"silent", "dead=yes\n", {}, true},
                                         Agreement{"password", "connect= 38400\ntrickle_us=40000\n", {"uno", "dos", "tres"}, true},
                                         Agreement{"nodriver", "connect= 38400\ntrickle_us=40000\n", {"zarn"}, false}),
                         [](const testing::TestParamInfo<Agreement>& info) { return std::string(info.param.name); });

}  // namespace
