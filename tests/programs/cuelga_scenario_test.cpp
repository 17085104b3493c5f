// Whole hang-up program runs against the simulated modem.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "tests/programs/dialogue.h"

namespace {

struct Case {
  const char* what;
  Dialogue dialogue;
  bool driverResident;               // a driver is resident before the run
  int exitCode;
  std::vector<std::string> lines;    // in this order; "R " = red
  std::vector<std::string> simLog;   // in this order
  std::vector<std::string> absentLog;
  bool driverLeft;                   // still resident after the run
};

const char kFromDialer[] = "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n";

TEST(CuelgaScenario, HangsUp) {
  const Case cases[] = {
      {"call still up in data mode: escape, then at h0",
       {"start=data\n", kFromDialer},
       true,
       0,
       {"Colgando conexión modem (com1, 2400 baudios)", "---Terminando packet driver",
        "---Terminado el SLIP", "---Colgando el telefono (activando modem)", "R ***¡Tiempo!",
        "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"data from PC \"at\\r\"", "data from PC \"+++\"", "escape sequence", "command \"at h0\"", "call down",
        "DTR off"},
       {},
       false},
      // The dialer's default: waits of 5 time-outs, longer than the modem's 1 s guard time
      // before and after "+++" and than the 1 s it takes to say OK.
      {"tiempo=200 as the dialer writes it: the escape is taken",
       {"start=data\n", "baudios=2400\r\npuerta=com1\r\ntiempo=200\r\n"},
       true,
       0,
       {"---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)",
        "---Colgado el teléfono"},
       {"data from PC \"+++\"", "escape sequence", "command \"at h0\"", "call down"},
       {},
       false},
      {"idle modem: at answered, no escape",
       {"", kFromDialer},
       false,
       0,
       {"---Colgando el telefono (activando modem)", "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"command \"at\"", "command \"at h0\""},
       {"+++"},
       false},
      {"no terminator: reported, the hang-up goes on",
       {"", kFromDialer, "", "", {"termin.com"}},
       true,
       1,
       {"---Terminando packet driver", "R **No se ha podido terminar el SLIP", "R File not found",
        "---Terminado el SLIP", "R **¡¡NO se ha podido terminar el packet driver!!", "---Colgado el teléfono"},
       {"command \"at h0\""},
       {},
       true},
      {"terminator says the driver stays: reported, the hang-up goes on",
       {.settings = kFromDialer, .terminatorFails = true},
       true,
       1,
       {"---Terminando packet driver", "Packet driver slipper.exe at 0x66 cannot terminate (error 7), still resident",
        "---Terminado el SLIP",
        "R **¡¡NO se ha podido terminar el packet driver!!", "---Colgado el teléfono"},
       {"command \"at h0\""},
       {},
       true},
      {"dead modem: the telephone may be off hook",
       {"dead=yes\n", kFromDialer},
       false,
       1,
       {"R ***¡Tiempo!", "R **El modem no contesta",
        "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado", "R ***¡Apagar el modem!"},
       {},
       {"command"},
       false},
      {"port 7: the driver refuses it, nothing reaches a port",
       {"", "puerta=com7\r\n"},
       false,
       1,
       {"Colgando conexión modem (com7, 2400 baudios)", "R ***Problemas de transmision!!", "R ***¡Tiempo!",
        "R ***Problemas de transmision!!", "R ***¡Tiempo!", "R **El modem no contesta",
        "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado"},
       {},
       {"DTR on", "command"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    if (c.driverResident) bench.dir().Write("pktdrv.res", "slipper.exe\n");
    const Outcome o = bench.Run(ProgramMain, "cuelga.cnf", c.dialogue);
    EXPECT_EQ(o.exitCode, c.exitCode);
    ExpectLinesInOrder(o, c.lines);
    ExpectLogInOrder(o, c.simLog);
    for (const std::string& a : c.absentLog) EXPECT_EQ(o.simLog.find(a), std::string::npos) << a;
    EXPECT_EQ(bench.dir().Exists("pktdrv.res"), c.driverLeft);
  }
}

}  // namespace
