// BENCHRX.COM: the receive path under load. COM1 at 38400 bit/s through the programs' serial
// driver, one esperacom wait for "FIN" while the peer sends lines of "NNNN" + 58 letters + CR LF.
// The console's character output is wrapped (ld --wrap) to count what the wait echoes in the
// modem pane: bytes and whole lines go to BENCHRX.TXT.
#include "machine/machine.h"
#include "modem/comandos.h"
#include "modem/cuelgatel.h"
#include "modem/globales.h"
#include "modem/pantalla.h"
#include "serial/comport.h"

VarianteCuelgue variantecuelgue = {20, true, false};  // the modem library wants one; unused here

namespace {
const uint8_t kPort = 1;
const BaudCode kBaud38400 = 9;

bool counting;
uint32_t echoed, whole;
uint8_t line[80];
uint16_t inLine;

struct Report {
  uint8_t text[128];
  uint8_t length;
  void Put(const char* s) {
    while (*s) text[length++] = (uint8_t)*s++;
  }
  void Number(uint32_t v) {
    char d[10];
    int n = 0;
    do d[n++] = (char)('0' + v % 10), v /= 10;
    while (v);
    while (n) text[length++] = (uint8_t)d[--n];
  }
};
}  // namespace

extern "C" void __real__Z16ConsoleWriteCharh(uint8_t c);
extern "C" void __wrap__Z16ConsoleWriteCharh(uint8_t c) {
  if (counting) {
    ++echoed;
    if (inLine < sizeof line) line[inLine] = c;
    ++inLine;
    if (c == '\n') {
      bool ok = inLine == 64 && line[62] == '\r';
      for (int i = 4; ok && i < 62; ++i) ok = line[i] == 'A' + (i - 4) % 26;
      whole += ok;
      inLine = 0;
    }
  }
  __real__Z16ConsoleWriteCharh(c);
}

uint8_t ProgramMain() {
  InitComUnit();
  puerta = kPort;
  codbaudios = kBaud38400;
  preparapantalla();
  SetupCOMPort(kPort, kBaud38400, 8, 0, 1);
  InstallInt(kPort);
  esperas = 50;
  counting = true;
  int16_t result = esperacom(T("FIN"), T(""), T(""));
  counting = false;
  RemoveInt(kPort);
  Report r = {};
  r.Put("echoed ");
  r.Number(echoed);
  r.Put(" whole lines ");
  r.Number(whole);
  r.Put(result == 1 ? " end seen" : " end not seen");
  r.Put("\r\n");
  FileHandle f = FileCreate("BENCHRX.TXT");
  FileWrite(f, r.text, r.length);
  FileClose(f);
  cierrapantalla();
  return 0;
}
