// The dialogue library: conversions, the line rules, the panes and the command exchange.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "machine/host/host.h"
#include "modem/baudios.h"
#include "modem/comandos.h"
#include "modem/config.h"
#include "modem/cuelgatel.h"
#include "modem/globales.h"
#include "modem/pantalla.h"
#include "modem/paquete.h"
#include "serial/cominternal.h"
#include "tests/support/script_peer.h"
#include "tests/support/temp_dir.h"

VarianteCuelgue variantecuelgue = {20, true, false};

namespace {

std::string S(TextRef t) { return std::string(t.chars, t.length); }

TEST(Baudios, ConversionsBothWays) {
  struct Case {
    int32_t rate;
    BaudCode code;
  } known[] = {{1200, 4}, {2400, 5}, {4800, 6}, {9600, 7}, {19200, 8}, {38400, 9}};
  for (const Case& c : known) {
    EXPECT_EQ(codigobaudios(c.rate), c.code);
    EXPECT_EQ(tasabaudios(c.code), c.rate);
  }
  for (int32_t rate : {57600, 115200, 300, 0, -2400, 2400 + 65536, 110})
    EXPECT_EQ(codigobaudios(rate), 0) << rate;
  for (int code : {0, 3, 10, 255}) EXPECT_EQ(tasabaudios(static_cast<BaudCode>(code)), 0) << code;
}

TEST(Texto, IntegerConversionRule) {
  struct Case {
    const char* text;
    int32_t value;
    int16_t error;
  } cases[] = {
      {"9600", 9600, 0},       {"   9600", 9600, 0},   {"$2580", 9600, 0},     {"+12", 12, 0},
      {"-5", -5, 0},           {"$ff", 255, 0},        {"$FFFFFFFF", -1, 0},   {"2147483647", 2147483647, 0},
      {"2400 ", 0, 5},         {"3 0", 0, 2},          {"", 0, 1},             {"   ", 0, 4},
      {"+", 0, 2},             {"$", 0, 2},            {"-$", 0, 3},           {"\t1", 0, 1},
      {"2147483648", 0, 10},   {"$100000000", 0, 10},  {"12a", 0, 3},          {"$g", 0, 2},
      {"x", 0, 1},             {"- 1", 0, 2},
  };
  for (const Case& c : cases) {
    int16_t error = -1;
    EXPECT_EQ(TextToInteger(Z(c.text), error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

TEST(Config, LineRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"CR alone", "a=1\rb=2", {"a=1", "b=2"}},
      {"lone LF is part of the line", "a=1\nb=2\n", {"a=1\nb=2\n"}},
      {"LF after CR LF begins the next line", "a\r\n\nb", {"a", "\nb"}},
      {"Ctrl-Z ends the file", "a=1\r\nb=2\x1a" "c=3\r\n", {"a=1", "b=2"}},
      {"last line without end", "x", {"x"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"cut at 80", std::string(90, 'n') + "\r\nz", {std::string(80, 'n'), "z"}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    HostReset();
    dir.Write("test.cnf", c.bytes);
    abreconfig("test.cnf");
    std::vector<std::string> got;
    Text<80> line;
    while (leelinea(line)) got.push_back(S(line));
    cierraconfig();
    EXPECT_EQ(got, c.lines) << c.what;
  }
}

TEST(Config, ArgumentsInTheCommandTail) {
  struct Case {
    std::string tail;
    bool argument;
  } cases[] = {{"", false}, {"   ", false}, {" \t\r", false}, {" x", true}, {"  /?", true}, {" \xA2", true}};
  for (const Case& c : cases) {
    HostReset();
    HostSetCommandTail(c.tail);
    EXPECT_EQ(hayargumentos(), c.argument) << '"' << c.tail << '"';
  }
}

TEST(Paquete, ErrorTexts) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {{2, "File not found"}, {3, "Path not found"},       {5, "Access denied"},
               {6, "Invalid handle"}, {8, "Not enough memory"},    {10, "Invalid environment"},
               {11, "Invalid format"}, {18, "No more files"},      {4, "Error Dos deconocido"},
               {0, "Error Dos deconocido"}};  // 0 leaves the last text
  for (const Case& c : cases) {
    errordos(c.code);
    EXPECT_EQ(S(doserrtext), c.text) << c.code;
  }
}

// The panes on the model screen.
class Panes : public ::testing::Test {
 protected:
  void SetUp() override { HostReset(); }
  static uint8_t Bg(int x, int y) { return HostScreenCell(x, y).attr >> 4; }
  static std::string Row(int y) {
    std::string r = HostScreenRow(y);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
};

TEST_F(Panes, LayoutAfterPreparing) {
  preparapantalla();
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(HostScreenCell(x, 11).ch, kSeparador);
    EXPECT_EQ(Bg(x, 11), 0);
    EXPECT_EQ(Bg(x, 1), 0);
    EXPECT_EQ(Bg(x, 10), 0);
    EXPECT_EQ(Bg(x, 12), 1);
    EXPECT_EQ(Bg(x, 24), 1);
    EXPECT_EQ(Bg(x, 25), 0);
  }
  EXPECT_EQ(HostCursorX(), 1);
  EXPECT_EQ(HostCursorY(), 12);
}

TEST_F(Panes, EachPaneKeepsItsCursor) {
  preparapantalla();
  escribeln(T("uno"));
  ventanamodem();
  escribe(T("eco1"));
  ventanamensajes();
  escribeln(T("dos"));
  ventanamodem();
  escribe(T("eco2"));
  ventanamensajes();
  EXPECT_EQ(Row(12), "uno");
  EXPECT_EQ(Row(13), "dos");
  EXPECT_EQ(Row(1), "eco1eco2");
}

TEST_F(Panes, ScrollingStaysInsideEachPane) {
  preparapantalla();
  for (int i = 1; i <= 15; ++i) escribeln(T(i < 10 ? "m" : "n"));
  ventanamodem();
  for (int i = 1; i <= 12; ++i) escribeln(T("e"));
  ventanamensajes();
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(HostScreenCell(x, 11).ch, kSeparador);
  EXPECT_EQ(Row(24), "");   // the line end after the 15th line left an empty bottom row
  EXPECT_EQ(Row(23), "n");
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Row(9), "e");
}

TEST_F(Panes, MessageOnTheLastRowLeavesARedRow) {
  preparapantalla();
  for (int i = 0; i < 12; ++i) escribeln(T("."));
  mensaje(T("**malo"));  // on row 24
  EXPECT_EQ(Row(23), "**malo");
  EXPECT_EQ(Bg(1, 23), 4);
  EXPECT_EQ(Bg(7, 23), 1);  // only the text is red on its own row
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(Bg(x, 24), 4);
}

TEST_F(Panes, LongMessageIsCutTo80) {
  preparapantalla();
  mensaje(Z(std::string(85, 'x').c_str()));
  EXPECT_EQ(Row(12), std::string(80, 'x'));
  EXPECT_EQ(Row(13), "");
  EXPECT_EQ(HostCursorY(), 14);  // the wrap and then the line end
}

TEST_F(Panes, ClosingScrollsTheWholeScreen) {
  preparapantalla();
  escribeln(T("fin"));
  cierrapantalla();
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(HostScreenCell(x, 10).ch, kSeparador);
    EXPECT_EQ(Bg(x, 25), 0);
    EXPECT_EQ(HostScreenCell(x, 25).ch, ' ');
  }
  EXPECT_EQ(Row(11), "fin");
  EXPECT_EQ(HostCursorX(), 1);
  EXPECT_EQ(HostCursorY(), 25);
}

// The command exchange against a scripted modem on COM1.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    peer = ScriptPeer();
    HostAttachPeer(1, &peer);
    InitComUnit();
    puerta = 1;
    SetupCOMPort(1, 7, 8, 0, 1);
    InstallInt(1);
    preparapantalla();
  }
  void TearDown() override {
    RemoveInt(1);
    HostAttachPeer(1, nullptr);
  }
  std::string Log() { return HostConsoleLog(); }
  ScriptPeer peer;
};

TEST_F(Exchange, PoncomSendsTheLineWithOneCarriageReturnAfter200ms) {
  const uint64_t start = HostNow();
  poncom(T("at"));
  HostAdvance(10000000);
  ASSERT_EQ(peer.SentText(), "at\r");
  EXPECT_GE(peer.sent()[0].at - start, 200000000u);
  EXPECT_LT(peer.sent()[0].at - start, 202000000u);
  poncom(T(""));
  poncom(T("\r"));
  HostAdvance(10000000);
  EXPECT_EQ(peer.SentText(), "at\r\r\r\r");
}

TEST_F(Exchange, PoncomSendsNothingForAnOverlongLine) {
  poncom(T("secreta"));
  poncom(Z(std::string(80, 'p').c_str()));
  HostAdvance(10000000);
  EXPECT_EQ(peer.SentText(), "secreta\r");
  EXPECT_NE(Log().find("poncom: linea demasiado larga"), std::string::npos);
  EXPECT_EQ(Log().find("Problemas"), std::string::npos);
}

TEST_F(Exchange, EsperacomMatching) {
  struct Case {
    const char* what;
    std::string input;
    const char *t1, *t2, *t3;
    int16_t result;
    std::string respuesta;
  } cases[] = {
      {"OK after echo", "at\r\nOK\r\n", "OK", "", "", 1, "at\r\nOK"},
      {"O O K is missed", "OOK\r\n", "OK", "", "", 0, "OOK\r\n"},
      {"O x O K", "OxOK", "OK", "", "", 1, "OxOK"},
      {"second text", "NO CARRIER\r\n", "CONNECT", "NO CARRIER", "login:", 2, "NO CARRIER"},
      {"higher number wins", "ABC", "ABC", "", "BC", 3, "ABC"},
      {"case matters", "ok\r\n", "OK", "", "", 0, "ok\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    esperas = 3;
    peer.Queue(c.input);
    EXPECT_EQ(esperacom(Z(c.t1), Z(c.t2), Z(c.t3)), c.result) << c.what;
    EXPECT_EQ(S(respuesta), c.respuesta) << c.what;
    TearDown();
  }
}

TEST_F(Exchange, EsperacomLeavesWhatFollowsForTheNextWait) {
  esperas = 3;
  peer.Queue("at\r\nOK\r\nNEXT");
  EXPECT_EQ(esperacom(T("OK"), T(""), T("")), 1);
  EXPECT_EQ(esperacom(T("NEXT"), T(""), T("")), 1);
  EXPECT_EQ(S(respuesta), "\r\nNEXT");
}

std::vector<std::pair<uint64_t, std::string>> Every100ms(int count) {
  std::vector<std::pair<uint64_t, std::string>> arrivals;
  for (int i = 1; i <= count; ++i) arrivals.push_back({100u * i, "x"});
  return arrivals;
}

TEST_F(Exchange, BudgetCountsFailedReadsOnly) {
  struct Case {
    const char* what;
    int16_t budget;
    std::vector<std::pair<uint64_t, std::string>> arrivals;  // ms from the start, bytes
    double lastingMs;
    int16_t result = 0;  // 0: the budget ran out ("***¡Tiempo!")
  } cases[] = {
      {"silent modem: 15 time-outs", 15, {}, 4500},
      // 14 time-outs, bytes 50 ms into the 15th wait and 50 ms later, then one more time-out
      {"trickle does not renew it", 15, {{4250, "xy"}, {4300, "z"}}, 4600},
      {"no budget: nothing read", 0, {{0, "OK"}}, 0},
      // A byte every 100 ms for 10 s, never the text: the wait still ends within one time-out of
      // its 15 (each read that got a byte polled 100 ms; 65535 polls make one time-out).
      {"a stream without end does not hold it", 15, Every100ms(100), 4600},
      // The reads of "O" and "K" together poll for more than one time-out: the "K" that completes
      // the text also spends the budget of 1, and the text wins.
      {"the byte that spends the budget completes the text", 1, {{200, "O"}, {310, "K"}}, 310, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    esperas = c.budget;
    const uint64_t start = HostNow();
    for (const auto& a : c.arrivals) peer.Queue(a.second, start + a.first * 1000000ull);
    EXPECT_EQ(esperacom(T("OK"), T(""), T("")), c.result) << c.what;
    EXPECT_NEAR((HostNow() - start) / 1e6, c.lastingMs, 5) << c.what;
    if (c.result == 0) {
      // The program's texts are code page 437 bytes on the screen ("¡" is 0xAD), UTF-8 in the log.
      EXPECT_EQ(HostScreenRow(12).substr(0, 11), "***\xAD" "Tiempo!") << c.what;
      EXPECT_NE(Log().find("***¡Tiempo!"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(Log().find("Tiempo"), std::string::npos) << c.what;
    }
    TearDown();
  }
}

TEST_F(Exchange, EchoesEverythingAndKeepsTheFirst80) {
  esperas = 2;
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  peer.Queue(hundred);
  EXPECT_EQ(esperacom(T("OK"), T(""), T("")), 0);
  EXPECT_EQ(S(respuesta), hundred.substr(0, 80));
  std::string modemPane = HostScreenRow(1) + HostScreenRow(2);
  EXPECT_EQ(modemPane.substr(0, 100), hundred);
}

TEST_F(Exchange, PendingKeyEndsEveryWaitWithoutBeingRead) {
  esperas = 15;
  HostQueueKey('k');
  peer.Queue("OK");
  const uint64_t start = HostNow();
  EXPECT_EQ(esperacom(T("OK"), T(""), T("")), 0);
  EXPECT_EQ(esperacom(T("OK"), T(""), T("")), 0);
  EXPECT_LT(HostNow() - start, 1000000u);
  EXPECT_EQ(Log().find("Tiempo"), std::string::npos);
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(respuesta.length, 0);  // nothing was read
  HostAdvance(10000000);
  EXPECT_EQ(ComRxIn[0] - ComRxOut[0], 2);  // the answer waits in the ring
}

TEST_F(Exchange, KeyDuringAWaitEndsIt) {
  esperas = 15;
  HostQueueKey('k', HostNow() + 1500000000ull);  // after five time-outs
  const uint64_t start = HostNow();
  EXPECT_EQ(esperacom(T("OK"), T(""), T("")), 0);
  EXPECT_NEAR((HostNow() - start) / 300e6, 5, 0.1);
}

}  // namespace
