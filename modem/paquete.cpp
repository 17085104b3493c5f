#include "modem/paquete.h"

#include "modem/pantalla.h"

Text<80> doserrtext;

const char kVectorPaquete[] = "0x66";
const char kTerminador[] = "termin.com";

static const uint16_t kPathNotFound = 3;
// Our terminator's exit codes: 0 removed, 1 none was there, 2 and up: a driver stays (or it could
// not look). A terminator that always ends with 0 is taken at its word.
static const uint8_t kTerminadorNoPudo = 2;

void errordos(uint16_t codigo) {
  const char* texto;
  switch (codigo) {
    case 0: return;
    case 2: texto = "File not found"; break;
    case 3: texto = "Path not found"; break;
    case 5: texto = "Access denied"; break;
    case 6: texto = "Invalid handle"; break;
    case 8: texto = "Not enough memory"; break;
    case 10: texto = "Invalid environment"; break;
    case 11: texto = "Invalid format"; break;
    case 18: texto = "No more files"; break;
    default: texto = "Error Dos deconocido"; break;
  }
  Assign(doserrtext, Z(texto));
}

bool rutaprograma(TextRef programa, Text<80>& ruta) {
  static char directorio[256];
  QueryCurrentDirectory(directorio, sizeof directorio);
  TextRef dir = Z(directorio);
  if (dir.length > 0 && dir.chars[dir.length - 1] == '\\') --dir.length;  // the root, "C:\"
  ruta.length = 0;
  Append(ruta, dir);
  AppendChar(ruta, '\\');
  Append(ruta, programa);
  return dir.length + 1 + programa.length <= ruta.capacity();
}

ProgramRun ejecuta(bool rutacabe, TextRef ruta, TextRef cola) {
  if (!rutacabe) return ProgramRun{kPathNotFound, false, 0};
  char camino[81];
  for (uint8_t i = 0; i < ruta.length; ++i) camino[i] = ruta.chars[i];
  camino[ruta.length] = 0;
  return RunProgram(camino, reinterpret_cast<const uint8_t*>(cola.chars), cola.length);
}

void lineaprograma(TextRef ruta, char union_, TextRef cola) {
  escribe(T("   "));
  escribe(ruta);
  ConsoleWriteChar(static_cast<uint8_t>(union_));
  escribeln(cola);
}

TextRef colaterminador() {
  static Text<8> cola;
  Assign(cola, T(" "));
  Append(cola, Z(kVectorPaquete));
  return cola;
}

ProgramRun ejecutaterminador() {
  Text<80> ruta;
  const bool cabe = rutaprograma(Z(kTerminador), ruta);
  lineaprograma(ruta, ' ', Z(kVectorPaquete));
  SwapRuntimeVectors();
  const ProgramRun r = ejecuta(cabe, ruta, colaterminador());
  finlinea();
  return r;
}

bool terminaslip() {
  escribeln(T("---Terminando packet driver"));
  const ProgramRun r = ejecutaterminador();
  errordos(r.dosError);
  SwapRuntimeVectors();
  bool resultado = true;
  if (r.dosError != 0) {
    mensaje(T("**No se ha podido terminar el SLIP"));
    mensaje(doserrtext);
    resultado = false;
  } else if (r.exitCode >= kTerminadorNoPudo) {
    resultado = false;  // it ran and says the driver is still there (it has said why)
  }
  escribeln(T("---Terminado el SLIP"));
  return resultado;
}
