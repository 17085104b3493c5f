// The hang-up program from its entry: arguments and "cuelga.cnf".
#include <gtest/gtest.h>

#include "machine/host/host.h"
#include "machine/machine.h"
#include "tests/support/run_entry.h"
#include "tests/support/temp_dir.h"

namespace {

RunResult RunCuelga(const std::string& tail = "") { return RunEntry(ProgramMain, tail); }

TEST(CuelgaEntry, ArgumentsGiveTheUsageTextAndTouchNothing) {
  TempDir dir;
  for (const char* tail : {" x", " /?  "}) {
    HostTraceIo(true);
    const RunResult r = RunCuelga(tail);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.log,
              "No se admiten argumentos\n"
              "La configuración se especifica en el fichero cuelga.cnf\n"
              "que debe contener (con estos u otros valores):\n"
              "\n"
              "baudios=2400\n"
              "puerta=com1\n"
              "tiempo=300\n");
    bool uartTouched = false;
    for (const HostIoAccess& a : HostIoTrace()) uartTouched |= a.write;
    EXPECT_FALSE(uartTouched) << tail;
    HostTraceIo(false);
  }
}

TEST(CuelgaEntry, SettingsFileCases) {
  struct Case {
    const char* what;
    std::string file;
    bool missing;
    std::string firstLines;  // the reader's message, or the banner after the laid-out screen
    int exitCode;            // -1: runs through to the hang-up
  } cases[] = {
      {"no file", "", true, "** Imposible abrir cuelga.cnf\n", 4},
      {"port a letter", "puerta=comx\r\n", false, "** Las puertas solo pueden ser la 1 o la 2\n", 2},
      {"port missing", "puerta=com\r\n", false, "** Las puertas solo pueden ser la 1 o la 2\n", 2},
      {"bad speed", "baudios=9601\r\n", false, "** baudios=9601 no especifica una velocidad correcta\n", 1},
      {"time not a number", "tiempo=x\r\n", false, "** Tiempo ilegal!\n", 4},
      {"time negative", "tiempo=-1\r\n", false, "** !El tiempo debe de ser positivo!\n", 3},
      {"no known key: defaults", "hola\r\n", false, "Colgando conexión modem (com1, 2400 baudios)\n", -1},
      {"as the dialer writes it", "baudios=9600\r\npuerta=com2\r\ntiempo=300\r\n", false,
       "Colgando conexión modem (com2, 9600 baudios)\n", -1},
      {"port 7 is taken as it is", "puerta=com7\r\n", false, "Colgando conexión modem (com7, 2400 baudios)\n", -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.missing) dir.Write("cuelga.cnf", c.file);
    const RunResult r = RunCuelga();
    if (c.exitCode >= 0) {
      EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
      EXPECT_EQ(r.log, c.firstLines) << c.what;
    } else {
      EXPECT_NE(r.log.find(c.firstLines), std::string::npos) << c.what;
      EXPECT_EQ(r.exitCode, 1) << c.what;  // nothing on the line answers
      EXPECT_NE(r.log.find("***¡Apagar el modem!"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
