// Whole dialer runs against the simulated modem and terminal server.
#include <gtest/gtest.h>

#include "dialer/marcador.h"
#include "tests/programs/dialogue.h"
#include "tests/support/script_peer.h"

namespace {

const char kSettings[] = "numero=555-1234\r\nusuario=demo\r\ntiempo=300\r\n";
const char kPassword[] = "zarn\r";

std::string Settings(const std::string& more) { return kSettings + more; }

struct Case {
  const char* what;
  Dialogue dialogue;
  int exitCode;
  std::vector<std::string> lines;    // in this order; "R " = red
  std::vector<std::string> simLog;   // in this order
  std::string standins;              // what the stand-ins logged ("" none expected)
  std::vector<std::string> absent;   // lines that must not appear
};

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  Bench bench;
  const Outcome o = bench.Run(ProgramMain, "zarndial.cnf", c.dialogue);
  EXPECT_EQ(o.exitCode, c.exitCode);
  ExpectLinesInOrder(o, c.lines);
  ExpectLogInOrder(o, c.simLog);
  EXPECT_EQ(o.standins, c.standins);
  for (const std::string& a : c.absent) EXPECT_FALSE(LogHas(o, a)) << a;
  // The password never shows: not on the screen, in the log, in the simulator's log or a file,
  // and the keyboard keeps nothing of the keys read.
  EXPECT_EQ(o.keysKept, "");
  for (const std::string& where : {o.screen, o.simLog, o.standins, o.cuelgaCnf}) {
    EXPECT_EQ(where.find("zarn\r"), std::string::npos);
    EXPECT_EQ(where.find("zarnzarn"), std::string::npos);
  }
  for (const HostLogLine& l : o.lines) EXPECT_EQ(l.text.find("de demo: zarn"), std::string::npos);
}

const std::string kDriverLog = "termin.com: 0x66\nslipper.exe: com1 vec=0x66 baud=2400 ether\n";

TEST(DialerScenario, Success) {
  const Case cases[] = {
      {"speed after CONNECT",
       {"", Settings(""), kPassword},
       0,
       {"---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)", "---Llamando al servidor",
        "...Velocidad de conexión:  2400 baudios", "---Llamada Establecida (¡corre el contador!)",
        "---Esperando el login", "---Esperando Petición de Palabra de paso", "",
        "...(Por favor) Palabra de paso de demo: ", "---Esperando comprobación de la palabra de paso",
        "---Arrancando SLIP remoto", "---Esperando el número IP", "---Leyendo Número IP",
        "...Mi nùmero IP es el 10.0.0.2", "---¡Establecida la conexión!",
        "---Terminando (posible) packet driver previo", "---Lanzando el SLIP", "---Lanzado el SLIP"},
       {"command \"at\"", "command \"at d 555-1234\"", "login accepted for \"demo\"", "slip started"},
       kDriverLog,
       {"---Colgando el telefono (activando modem)"}},
      {"a faster speed is followed; the driver gets it",
       {"connect=\" 9600/ARQ\"\n", Settings("baudios=2400\r\n"), kPassword},
       0,
       {"...Velocidad de conexión:  9600 baudios", "---Lanzado el SLIP"},
       {},
       "termin.com: 0x66\nslipper.exe: com1 vec=0x66 baud=9600 ether\n",
       {"R ... Velocidad leida inadmisible. Usando la predefinida"}},
      {"no connect= in the scenario: the modem reports the port's speed",
       {"", Settings("baudios=9600\r\n"), kPassword},
       0,
       {"---Comprobando el Modem (en Com1:, velocidad=9600, Tiempo=300)", "...Velocidad de conexión:  9600 baudios",
        "---Lanzado el SLIP"},
       {"result CONNECT 9600"},
       "termin.com: 0x66\nslipper.exe: com1 vec=0x66 baud=9600 ether\n",
       {}},
      {"no speed: the configured one",
       {"connect=\n", Settings(""), kPassword},
       0,
       {"...Velocidad de conexión:  baudios", "R ... Velocidad leida inadmisible. Usando la predefinida",
        "---Lanzado el SLIP"},
       {},
       kDriverLog,
       {}},
      {"57600 has no code: the configured one",
       {"connect=\" 57600\"\n", Settings("baudios=4800\r\n"), kPassword},
       0,
       {"R ... Velocidad leida inadmisible. Usando la predefinida"},
       {},
       "termin.com: 0x66\nslipper.exe: com1 vec=0x66 baud=4800 ether\n",
       {}},
      {"login: before CONNECT",
       {"login_before_connect=yes\n", Settings(""), kPassword},
       0,
       {"---Llamando al servidor", "---Recibido el login",
        "R ... El modem no proporciona Velocidad. Usando la predefinida",
        "---Llamada Establecida (¡corre el contador!)", "---Esperando Petición de Palabra de paso"},
       {},
       kDriverLog,
       {"---Esperando el login"}},
      {"compressed SLIP",
       {"", Settings("cslip=si\r\n"), kPassword},
       0,
       {"---Lanzando el CSLIP", "---Lanzado el SLIP"},
       {},
       "termin.com: 0x66\ncslipper.exe: com1 vec=0x66 baud=2400 ether\n",
       {}},
      {"second password accepted",
       {"", Settings(""), "bad\rzarn\r"},
       0,
       {"...(Por favor) Palabra de paso de demo: ", "R ***Palabra de paso incorrecta. Vuelva a intentarlo",
        "...(Por favor) Palabra de paso de demo: ", "---Lanzado el SLIP"},
       {"login rejected", "login accepted"},
       kDriverLog,
       {}},
      {"no terminator: the driver alone decides",
       {"", Settings(""), kPassword, "", {"termin.com"}},
       0,
       {"---Terminando (posible) packet driver previo", "", "---Lanzando el SLIP", "---Lanzado el SLIP"},
       {},
       "slipper.exe: com1 vec=0x66 baud=2400 ether\n",
       {"R File not found"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(DialerScenario, NoCall) {
  const Case cases[] = {
      // Taken first for a modem still in a call: the hang-up is tried once, then the checks go on.
      {"silent modem",
       {"dead=yes\n", Settings(""), ""},
       1,
       {"---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)", "R ***¡Tiempo!",
        "R ...El modem no contesta: puede seguir en una llamada. Colgando primero",
        "---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "R ***¡Tiempo!", "R **El modem no contesta",
        "---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)", "R ***¡Tiempo!",
        "R ***El modem no contesta: comprobar si está", "R    encendido y conectado correctamente",
        "---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)", "R ***El modem no contesta",
        "R ***Imposible establecer la conexion con el servidor SLIP"},
       {},
       "",
       {"---Llamando al servidor", "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono",
        "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado"}},
      {"numeric result codes are never understood",
       {"numeric=yes\n", Settings(""), ""},
       1,
       {"R ***El modem no contesta", "R ***Imposible establecer la conexion con el servidor SLIP"},
       {},
       "",
       {"---Llamando al servidor"}},
      {"no budget for the check",
       {"", "numero=1\r\nusuario=demo\r\ntiempo=19\r\n", ""},
       1,
       {"R ***¡Tiempo!", "R ***El modem no contesta"},
       {},
       "",
       {}},
      {"NO CARRIER to the dial",
       {"noanswer=5551234\ns7=5\n", Settings(""), ""},
       1,
       {"---Llamando al servidor", "R ***!Se ha cortado la comunicación!",
        "R ***Imposible establecer la conexion con el servidor SLIP"},
       {},
       "",
       {"---Colgando el telefono (activando modem)"}},
  };
  for (const Case& c : cases) Check(c);
}

// A call the modem still holds (a run broken off, a hang-up forgotten) takes the first "at" as
// data: it is hung up as the hang-up program does, and the dial follows.
TEST(DialerScenario, ACallLeftUpIsHungUpBeforeTheDial) {
  const std::vector<std::string> lines = {
      "---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)", "R ***¡Tiempo!",
      "R ...El modem no contesta: puede seguir en una llamada. Colgando primero",
      "---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)",
      "---Colgado el teléfono", "---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)",
      "---Llamando al servidor", "---Lanzado el SLIP"};
  const std::vector<std::string> absent = {"R ***El modem no contesta: comprobar si está",
                                           "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado"};
  const Case cases[] = {
      {"in data mode, SLIP up",
       {"start=data\n", Settings(""), kPassword},
       0,
       lines,
       {"data from PC \"at\\r\"", "escape sequence", "command \"at h0\"", "call down", "command \"at\"",
        "command \"at d 555-1234\"", "login accepted for \"demo\""},
       kDriverLog,
       absent},
      // The server takes the first "at" for a login name and the hang-up's for its password: one
      // wrong login of the three it allows, and the call is down before a second.
      {"at the server's login prompt",
       {"start=login\n", Settings(""), kPassword},
       0,
       lines,
       {"data from PC \"at\\r\"", "login rejected", "escape sequence", "command \"at h0\"", "call down",
        "command \"at d 555-1234\"", "login accepted for \"demo\""},
       kDriverLog,
       absent},
  };
  for (const Case& c : cases) Check(c);
}

TEST(DialerScenario, FailureAfterTheCallHangsUp) {
  const Case cases[] = {
      // An answer the dialer does not know: it cannot tell that no call came about.
      {"busy: no answer the dialer knows, hung up all the same",
       {"busy=5551234\n", "numero=555-1234\r\nusuario=demo\r\ntiempo=20\r\n", ""},
       1,
       {"R ***¡Tiempo!", "R ***No se ha podido establecer la llamada",
        "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgando el telefono (activando modem)",
        "---Colgado el teléfono"},
       {"BUSY", "command \"at h0\""},
       "",
       {}},
      {"the modem still dialling when the dial's wait ends: the hang-up's at stops it",
       {"dial_ms=25000\n", "numero=555-1234\r\nusuario=demo\r\ntiempo=60\r\n", ""},
       1,
       {"R ***¡Tiempo!", "R ***No se ha podido establecer la llamada",
        "---Colgando el telefono (activando modem)", "---Colgado el teléfono"},
       {"dial 5551234", "dial aborted by a character from the PC", "command \"at h0\""},
       "",
       {}},
      {"three wrong passwords, the server hangs up",
       {"", Settings(""), "a\rb\rc\r"},
       1,
       {"R ***Palabra de paso incorrecta. Vuelva a intentarlo",
        "R ***Palabra de paso incorrecta. Vuelva a intentarlo",
        "R **¡Demasiados Intentos. El servidor ha cortado",
        "R ***Imposible establecer la conexion con el servidor SLIP",
        "---Colgando el telefono (activando modem)", "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"command \"at h0\""},
       "",
       {"R **¡Demasiados Intentos. ¡Abandono!"}},
      {"three wrong passwords, the server asks once more",
       {"reprompt_before_hangup=yes\n", Settings(""), "a\rb\rc\r"},
       1,
       {"R ***Palabra de paso incorrecta. Vuelva a intentarlo",
        "R ***Palabra de paso incorrecta. Vuelva a intentarlo",
        "R ***Palabra de paso incorrecta. Vuelva a intentarlo", "R **¡Demasiados Intentos. ¡Abandono!",
        "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgado el teléfono"},
       {},
       "",
       {}},
      {"driver missing: escape, hang-up",
       {"", Settings(""), kPassword, "", {"slipper.exe"}},
       1,
       {"---¡Establecida la conexión!", "---Lanzando el SLIP", "R **No se ha podido lanzar el SLIP",
        "R File not found", "---Lanzado el SLIP", "---Colgando el telefono (activando modem)",
        "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"slip started", "+++", "command \"at h0\"", "DTR off"},
       "termin.com: 0x66\n",
       {}},
      {"driver missing, tiempo=100: the hang-up's waits still outlast the escape's guard time",
       {"", "numero=555-1234\r\nusuario=demo\r\ntiempo=100\r\n", kPassword, "", {"slipper.exe"}},
       1,
       {"R **No se ha podido lanzar el SLIP", "---Colgando el telefono (activando modem)", "R ***¡Tiempo!",
        "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"+++", "escape sequence", "command \"at h0\"", "call down"},
       "termin.com: 0x66\n",
       {}},
      // All 85 keys and the Enter are read, none left to end the later waits: the hang-up works.
      {"a password of 85 characters: not sent, the call is hung up",
       {"login_timeout=0\n", Settings(""), std::string(85, 'p') + "\r"},   // the dialer's own wait ends it
       1,
       {"...(Por favor) Palabra de paso de demo: poncom: linea demasiado larga",
        "---Esperando comprobación de la palabra de paso", "R ***¡Tiempo!",
        "R **¡El servidor no pide el Tipo de Terminal!", "---Colgando el telefono (activando modem)",
        "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
       {"command \"at h0\""},
       "",
       {}},
      {"driver ends without staying resident",
       {"", Settings(""), kPassword, "", {}, true},
       1,
       {"---Lanzando el SLIP", "R **No se ha podido lanzar el SLIP",
        "R El packet driver no ha quedado residente", "---Lanzado el SLIP", "---Colgado el teléfono"},
       {},
       kDriverLog,
       {}},
      {"a key during the password check: the hang-up's waits end at once too",
       {"", Settings(""), kPassword, "x"},
       1,
       {"---Esperando comprobación de la palabra de paso", "R **¡El servidor no pide el Tipo de Terminal!",
        "R ***Imposible establecer la conexion con el servidor SLIP",
        "---Colgando el telefono (activando modem)", "R **El modem no contesta",
        "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado", "R ***¡Apagar el modem!"},
       {"data from PC \"at\\r\"", "data from PC \"+++\""},  // the last "+" too, sent as the program ended
       "",
       {"R ***¡Tiempo!"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(DialerScenario, LeavesTheHangUpSettingsAndTheClosingScreen) {
  Bench bench;
  const Outcome o = bench.Run(ProgramMain, "zarndial.cnf",
                              {"connect=\" 9600\"\n", "numero=1\r\nusuario=demo\r\npuerta=com1\r\n", kPassword});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.cuelgaCnf, "baudios=2400\r\npuerta=com1\r\ntiempo=200\r\n");  // the configured speed
  EXPECT_EQ(o.screen.substr(o.screen.rfind("cursor")), "cursor 1 25\n");
  // The log: the separator row, then the first message on a line of its own.
  ASSERT_GE(o.lines.size(), 2u);
  std::string separator;
  for (int i = 0; i < 80; ++i) separator += "═";
  EXPECT_EQ(o.lines[0].text, separator);
  EXPECT_EQ(o.lines[1].text.rfind("---Comprobando el Modem", 0), 0u) << o.lines[1].text;
}

}  // namespace

namespace {

// One step of a far end's script: when the bytes sent so far end with `trigger`, `answer` comes
// `ms` later, and `later` (if any) `laterMs` after that.
struct Step {
  std::string trigger, answer;
  unsigned laterMs = 0;
  std::string later;
};

// A far end that answers what the PC sends by a fixed script (each trigger once, in order).
class ScriptedServer : public ScriptPeer {
 public:
  explicit ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
    onByte = [this](uint8_t, uint64_t now) {
      const std::string sent = SentText();
      if (next_ < script_.size() && sent.size() >= script_[next_].trigger.size() &&
          sent.compare(sent.size() - script_[next_].trigger.size(), std::string::npos, script_[next_].trigger) == 0) {
        const Step& s = script_[next_++];
        Queue(s.answer, now + 1000000);
        if (!s.later.empty()) Queue(s.later, now + 1000000 + s.laterMs * 1000000ull);
      }
    };
  }

 private:
  std::vector<Step> script_;
  size_t next_ = 0;
};

const std::vector<Step> kUpToCall = {{"at\r", "at\r\r\nOK\r\n"}, {"at d 555-1234\r", "\r\nCONNECT 2400\r\n"}};

std::vector<Step> UpToCall(std::vector<Step> more) {
  std::vector<Step> s = kUpToCall;
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

TEST(DialerScenario, EveryWaitOfTheScriptFailsWithItsMessage) {
  struct Row {
    const char* what;
    std::vector<Step> script;
    std::vector<std::string> lines;
    bool hangsUp;
    bool passwordWithheld = false;  // the password typed never goes out
  } rows[] = {
      {"no speed line", {{"at\r", "OK\r\n"}, {"at d 555-1234\r", "CONNECT"}},
       {"R ***¡Tiempo!", "R **¡El modem NO dice la velocidad!!"}, true},
      {"the line closes inside the speed", {{"at\r", "OK\r\n"}, {"at d 555-1234\r", "CONNECT 24"}},
       {"R ***¡Tiempo!", "R **¡El modem NO dice la velocidad!!"}, true},
      {"carrier lost before the speed", {{"at\r", "OK\r\n"}, {"at d 555-1234\r", "CONNECT NO CARRIER"}},
       {"R ***!Se ha cortado la comunicación!"}, true},
      {"no answer to the dial", {{"at\r", "OK\r\n"}},
       {"R ***¡Tiempo!", "R ***No se ha podido establecer la llamada"}, true},
      {"NO CARRIER to the dial: no call came about", {{"at\r", "OK\r\n"}, {"at d 555-1234\r", "\r\nNO CARRIER\r\n"}},
       {"R ***!Se ha cortado la comunicación!"}, false},
      {"no login prompt", UpToCall({}),
       {"---Esperando el login", "R ***¡Tiempo!", "R ***¡El servidor no pide login!"}, true},
      {"carrier lost at the login prompt", UpToCall({{"\r\r\r\r\r\r\r", "\r\nNO CARRIER\r\n"}}),
       {"---Esperando el login", "R ***!Se ha cortado la comunicación!"}, true},
      {"no password prompt", UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}}),
       {"---Esperando Petición de Palabra de paso", "R ***¡El servidor no pide password!"}, true},
      {"carrier lost at the password prompt",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "NO CARRIER"}}),
       {"---Esperando Petición de Palabra de paso", "R ***!Se ha cortado la comunicación!"}, true},
      // The server's prompt, then the line is lost while the password is typed: the modem, in
      // command mode again, would echo it.
      {"carrier lost while the password is typed",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "Palabra de paso: \r\nNO CARRIER\r\n"}}),
       {"...(Por favor) Palabra de paso de demo: ", "R ***!Se ha cortado la comunicación!"}, true, true},
      // ... or lost just after the user's Enter (five keys of 250 ms each), in the pause before the
      // password would go out.
      {"carrier lost in the pause before the password goes out",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "Palabra de paso: ", 1350, "\r\nNO CARRIER\r\n"}}),
       {"...(Por favor) Palabra de paso de demo: ", "R ***!Se ha cortado la comunicación!"}, true, true},
      {"no terminal question",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "Palabra de paso: "}}),
       {"---Esperando comprobación de la palabra de paso", "R ***¡Tiempo!",
        "R **¡El servidor no pide el Tipo de Terminal!"}, true},
      {"no address text",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "paso: "}, {"zarn\r", "(vt100, slip)? ... "}}),
       {"---Esperando el número IP", "R ***¡El servidor no pide el Comando!"}, true},
      {"carrier lost before the address",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "paso: "}, {"zarn\r", ")? ... "}, {"slip\r", "NO CARRIER"}}),
       {"R ***!Se ha cortado la comunicación!"}, true},
      {"address line never ends",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "paso: "}, {"zarn\r", ")? ... "},
                 {"slip\r", "Your address is 10.1"}}),
       {"---Leyendo Número IP", "R ***¡Tiempo!", "R **¡El servidor no manda el número IP"}, true},
      {"carrier lost in the address line",
       UpToCall({{"\r\r\r\r\r\r\r", "Usuario: "}, {"demo\r", "paso: "}, {"zarn\r", ")? ... "},
                 {"slip\r", "Your address is NO CARRIER"}}),
       {"---Leyendo Número IP", "R ***!Se ha cortado la comunicación!"}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptedServer server(r.script);
    Bench bench;
    Dialogue d{"", "numero=555-1234\r\nusuario=demo\r\ntiempo=40\r\n", "zarn\r"};
    d.peer = &server;
    d.typingMs = 250;
    const Outcome o = bench.Run(ProgramMain, "zarndial.cnf", d);
    EXPECT_EQ(o.exitCode, 1);
    std::vector<std::string> lines = r.lines;
    lines.push_back("R ***Imposible establecer la conexion con el servidor SLIP");
    if (r.hangsUp) lines.push_back("---Colgando el telefono (activando modem)");
    ExpectLinesInOrder(o, lines);
    EXPECT_EQ(LogHas(o, "---Colgando el telefono (activando modem)"), r.hangsUp);
    if (r.passwordWithheld) EXPECT_EQ(server.SentText().find("zarn"), std::string::npos) << server.SentText();
    EXPECT_FALSE(LogHas(o, "---Esperando comprobación de la palabra de paso") && r.passwordWithheld);
  }
}

}  // namespace
