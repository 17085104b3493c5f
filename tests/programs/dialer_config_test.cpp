// The dialer from its entry: arguments, "zarndial.cnf" faults, "cuelga.cnf" and the closing screen.
#include <gtest/gtest.h>

#include "dialer/marcador.h"
#include "machine/host/host.h"
#include "tests/support/run_entry.h"
#include "tests/support/temp_dir.h"

namespace {

RunResult RunDialer(const std::string& tail = "") { return RunEntry(ProgramMain, tail); }

TEST(DialerEntry, AnyArgumentGivesTheUsageText) {
  TempDir dir;
  dir.Write("zarndial.cnf", "numero=1\r\nusuario=u\r\n");
  const RunResult r = RunDialer(" x");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.log,
            "No se admiten argumentos\n"
            "La configuración se especifica en el fichero zarndial.cnf\n"
            "que debe contener (con estos u otros valores):\n"
            "\n"
            "baudios=2400\n"
            "numero=5551234\n"
            "puerta=com1\n"
            "usuario=ximbel\n"
            "tiempo=300\n"
            "cslip=si\n");
  EXPECT_FALSE(dir.Exists("cuelga.cnf"));
}

TEST(DialerEntry, SettingsFaults) {
  struct Case {
    const char* what;
    std::string file;  // "" with missing = no file at all
    bool missing;
    std::string log;
    int exitCode;
  } cases[] = {
      {"no file", "", true, "** Imposible abrir zarndial.cnf\n", 4},
      {"empty file", "", false, "** !No se ha especificado el numero a llamar!\n", 4},
      {"no number, no user", "tiempo=5\r\n", false, "** !No se ha especificado el numero a llamar!\n", 4},
      {"no user", "numero=1\r\n", false, "** !No se ha especificado el usuario!\n", 4},
      {"empty number", "numero=\r\nusuario=u\r\n", false, "** !No se ha especificado el numero a llamar!\n", 4},
      {"speed with a trailing blank", "baudios=2400 \r\n", false,
       "** 5 0\n** baudios=2400  no especifica una velocidad correcta\n", 1},
      {"speed empty", "baudios=\r\n", false, "** 1 0\n** baudios= no especifica una velocidad correcta\n", 1},
      {"speed without a code", "baudios=57600\r\n", false, "** baudios=57600 no especifica una velocidad correcta\n",
       1},
      {"invalid speed before a valid one", "baudios=300\r\nbaudios=2400\r\n", false,
       "** baudios=300 no especifica una velocidad correcta\n", 1},
      {"port missing", "puerta=com\r\n", false, "** Numero de puerta ilegal\n", 2},
      {"port a letter", "puerta=comx\r\n", false, "** Numero de puerta ilegal\n", 2},
      {"port 5", "puerta=com5\r\n", false, "** Las puertas solo pueden com1, com2, com3 o com4\n", 3},
      {"port 0", "puerta=com0\r\n", false, "** Las puertas solo pueden com1, com2, com3 o com4\n", 3},
      {"time 0", "tiempo=0\r\n", false, "** !El tiempo debe de ser positivo!\n", 3},
      {"time negative", "tiempo=-5\r\n", false, "** !El tiempo debe de ser positivo!\n", 3},
      {"time with a blank inside", "tiempo=3 0\r\n", false, "** Tiempo ilegal!\n", 4},
      {"time beyond 16 bits", "tiempo=70000\r\n", false, "** Tiempo ilegal!\n", 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.missing) dir.Write("zarndial.cnf", c.file);
    const RunResult r = RunDialer();
    EXPECT_EQ(r.log, c.log) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_FALSE(dir.Exists("cuelga.cnf")) << c.what;
  }
}

TEST(DialerEntry, FaultMessageGoesBelowWhatWasOnTheScreen) {
  TempDir dir;
  HostReset();
  for (int p = 1; p <= 4; ++p) HostAttachPeer(p, nullptr);
  ConsoleGotoXY(1, 5);
  ConsoleWriteChar('$');
  ConsoleWriteChar(13);
  ConsoleWriteChar(10);
  EXPECT_EQ(HostRun(ProgramMain), 4);
  EXPECT_EQ(HostScreenRow(5).substr(0, 1), "$");
  EXPECT_EQ(HostScreenRow(6).substr(0, 31), "** Imposible abrir zarndial.cnf");
}

// Runs with nothing on the port: the modem check fails and no call is made.
TEST(DialerEntry, GoodSettingsReachTheConnectionScript) {
  struct Case {
    const char* what;
    std::string file;
    std::string cuelga;
  } cases[] = {
      {"defaults", "numero=5551234\r\nusuario=demo\r\n", "baudios=2400\r\npuerta=com1\r\ntiempo=200\r\n"},
      {"all keys, hex speed, blanks before it, last wins",
       "baudios= 1200\r\nbaudios=$2580\r\nnumero=1\r\nusuario=a\r\npuerta=com22\r\ntiempo=20\r\ncslip=si\r\n"
       "Baudios=38400\r\n tiempo=9\r\n",
       "baudios=9600\r\npuerta=com2\r\ntiempo=20\r\n"},
      {"lone line feeds make one long line", "numero=1\nusuario=u\n", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("zarndial.cnf", c.file);
    const RunResult r = RunDialer();
    if (c.cuelga.empty()) {
      EXPECT_EQ(r.exitCode, 4) << c.what;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(dir.Read("cuelga.cnf"), c.cuelga) << c.what;
    EXPECT_NE(r.log.find("***Imposible establecer la conexion con el servidor SLIP"), std::string::npos) << c.what;
    EXPECT_EQ(r.log.find("---Llamando"), std::string::npos) << c.what << ": no call";
    EXPECT_EQ(r.log.find("ATENCION"), std::string::npos) << c.what << ": no hang-up after it";
  }
}

TEST(DialerEntry, ClosingScreenScrollsEverythingUpOneRow) {
  TempDir dir;
  dir.Write("zarndial.cnf", "numero=1\r\nusuario=u\r\ntiempo=19\r\n");  // no budget: quick failure
  const RunResult r = RunDialer();
  EXPECT_EQ(r.exitCode, 1);
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(HostScreenCell(x, 10).ch, 205);
    EXPECT_EQ(HostScreenCell(x, 25).ch, ' ');
    EXPECT_EQ(HostScreenCell(x, 25).attr >> 4, 0);
  }
  EXPECT_EQ(HostCursorX(), 1);
  EXPECT_EQ(HostCursorY(), 25);
  EXPECT_EQ(HostScreenFileText().substr(HostScreenFileText().rfind("cursor")), "cursor 1 25\n");
}

TEST(DialerWords, SpeedFigure) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" 2400", " 2400"}, {" 9600/ARQ", " 9600"}, {" 9600 V42", " 9600 "}, {"", ""},
               {"2 400x", "2 400"}, {"x1", ""}};
  for (const Case& c : cases) {
    Text<80> r;
    digitos(Z(c.in), r);
    EXPECT_EQ(std::string(r.chars, r.length), c.out) << c.in;
  }
}

TEST(DialerWords, PasswordEntry) {
  struct Case {
    const char* what;
    std::string keys;
    std::string password;
    size_t left;
  } cases[] = {
      {"up to Enter", "zarn\rX", "zarn", 1},
      {"no editing", std::string("ab\bc\x1b\r"), std::string("ab\bc\x1b"), 0},
      {"extended key", std::string("a\0\x48\r", 4), std::string("a\0\x48", 3), 0},
      {"empty", "\r", "", 0},
      {"80 characters and Enter", std::string(80, 'p') + "\r", std::string(80, 'p'), 0},
      {"keys past 80 are read up to Enter, not kept", std::string(85, 'p') + "q\rX", std::string(80, 'p'), 1},
  };
  for (const Case& c : cases) {
    HostReset();
    HostQueueKeys(c.keys);
    Text<80> p;
    leepalabra(p);
    EXPECT_EQ(std::string(p.chars, p.length), c.password) << c.what;
    EXPECT_EQ(HostReadKeysKept(), "") << c.what << ": the keyboard keeps keys read";
    size_t left = 0;
    while (KeyPending()) {
      ReadKey();
      ++left;
    }
    EXPECT_EQ(left, c.left) << c.what;
  }
}

}  // namespace
