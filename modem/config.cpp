#include "modem/config.h"

#include "machine/machine.h"
#include "machine/runerrors.h"
#include "modem/baudios.h"
#include "modem/pantalla.h"

static FileHandle archivo = kNoFile;
static uint8_t bloque[128];
static int16_t llenos, usados;
static int16_t devuelto;  // a byte looked at and put back, or -1
static bool terminado;

static const uint8_t kCR = 13, kLF = 10, kCtrlZ = 26;

BEFORE_PROGRAM_RUN void abreconfig(const char* nombre) {
  archivo = FileOpenRead(nombre);
  llenos = usados = 0;
  devuelto = -1;
  terminado = false;
  if (archivo == kNoFile) {
    escribe(T("** Imposible abrir "));
    escribeln(Z(nombre));
    Halt(4);
  }
}

// The next byte of the file, or -1 at its end (or at a Ctrl-Z).
BEFORE_PROGRAM_RUN static int16_t siguiente() {
  if (devuelto >= 0) {
    const int16_t b = devuelto;
    devuelto = -1;
    return b;
  }
  if (terminado) return -1;
  if (usados >= llenos) {
    llenos = FileRead(archivo, bloque, sizeof bloque);
    if (llenos < 0) RunError(kErrorFileRead);
    usados = 0;
    if (llenos == 0) {
      terminado = true;
      return -1;
    }
  }
  const uint8_t b = bloque[usados++];
  if (b == kCtrlZ) {
    terminado = true;
    return -1;
  }
  return b;
}

BEFORE_PROGRAM_RUN bool leelinea(Text<80>& linea) {
  linea.length = 0;
  int16_t c = siguiente();
  if (c < 0) return false;
  while (c >= 0 && c != kCR) {
    AppendChar(linea, static_cast<char>(c));
    c = siguiente();
  }
  if (c == kCR) {
    const int16_t d = siguiente();
    if (d != kLF) devuelto = d < 0 ? -1 : d;
  }
  return true;
}

BEFORE_PROGRAM_RUN void cierraconfig() {
  if (archivo == kNoFile) return;
  const FileHandle f = archivo;
  archivo = kNoFile;
  if (!FileClose(f)) RunError(kErrorFileClose);
}

BEFORE_PROGRAM_RUN void faltaconfig(TextRef texto, uint8_t codigo) {
  cierraconfig();
  escribeln(texto);
  Halt(codigo);
}

BEFORE_PROGRAM_RUN void clavebaudios(TextRef linea, BaudCode& codbaudios) {
  int16_t error;
  const int32_t valor = TextToInteger(Rest(linea, 9), error);
  if (error == 0) {
    codbaudios = codigobaudios(valor);
  } else {
    escribe(T("** "));
    escribe(Decimal(error));
    escribe(T(" "));
    escribeln(Decimal(valor));
  }
  if (error != 0 || codbaudios == 0) {
    cierraconfig();
    escribe(T("** "));
    escribe(linea);
    escribeln(T(" no especifica una velocidad correcta"));
    Halt(1);
  }
}

BEFORE_PROGRAM_RUN void clavetiempo(TextRef linea, int16_t& tiempo) {
  int16_t error;
  const int32_t valor = TextToInteger(Rest(linea, 8), error);
  // A value outside 16 bits is refused rather than cut to its low bits (70000 would become 4464).
  if (error != 0 || valor < -32768 || valor > 32767) faltaconfig(T("** Tiempo ilegal!"), 4);
  tiempo = static_cast<int16_t>(valor);
  if (tiempo <= 0) faltaconfig(T("** !El tiempo debe de ser positivo!"), 3);
}

BEFORE_PROGRAM_RUN bool clavepuerta(TextRef linea, int16_t& puerta) {
  TextRef digito = Rest(linea, 11);
  if (digito.length > 1) digito.length = 1;
  int16_t error;
  const int32_t valor = TextToInteger(digito, error);
  if (error != 0) return false;
  puerta = static_cast<int16_t>(valor);
  return true;
}

BEFORE_PROGRAM_RUN void usoinicio(TextRef fichero) {
  escribeln(T("No se admiten argumentos"));
  escribe(T("La configuración se especifica en el fichero "));
  escribeln(fichero);
  escribeln(T("que debe contener (con estos u otros valores):"));
  finlinea();
}

BEFORE_PROGRAM_RUN bool hayargumentos() {
  uint8_t cola[127];
  const uint8_t n = GetCommandTail(cola);
  for (uint8_t i = 0; i < n && i < sizeof cola; ++i)
    if (cola[i] > ' ' && cola[i] != 127) return true;
  return false;
}
