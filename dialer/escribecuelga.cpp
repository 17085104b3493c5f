// "cuelga.cnf": the port, speed and time-out handed to the hang-up program.
#include "machine/machine.h"
#include "machine/runerrors.h"
#include "modem/baudios.h"
#include "dialer/marcador.h"

BEFORE_PROGRAM_RUN static void escribelinea(FileHandle f, TextRef clave, int32_t valor) {
  Text<40> linea;
  Assign(linea, clave);
  AppendDecimal(linea, valor);
  AppendChar(linea, 13);
  AppendChar(linea, 10);
  if (!FileWrite(f, reinterpret_cast<const uint8_t*>(linea.chars), linea.length)) RunError(kErrorFileWrite);
}

BEFORE_PROGRAM_RUN void escribecuelga() {
  const FileHandle f = FileCreate("cuelga.cnf");
  if (f == kNoFile) RunError(kErrorFileCreate);
  escribelinea(f, T("baudios="), tasabaudios(codbaudios));
  escribelinea(f, T("puerta=com"), puerta);
  escribelinea(f, T("tiempo="), tiempo);
  if (!FileClose(f)) RunError(kErrorFileClose);
}
