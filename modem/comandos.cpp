#include "modem/comandos.h"

#include "machine/machine.h"
#include "modem/globales.h"
#include "modem/pantalla.h"

void poncom(TextRef linea) {
  Delay(200);
  enviacom(linea);
}

void enviacom(TextRef linea) {
  Text<80> envio;
  envio.length = 0;
  if (linea.length >= 80) {
    // Too long to send with its carriage return. Nothing goes out: the buffer must never carry
    // what an earlier command (a password) left in it.
    escribeln(T("poncom: linea demasiado larga"));
  } else {
    Assign(envio, linea);
    AppendChar(envio, 13);
  }
  if (!WriteCOM(static_cast<uint8_t>(puerta), envio)) mensaje(T("***Problemas de transmision!!"));
  Wipe(envio);  // the line may have been the password
}

static const TextRef kVacio = {"", 0};

// The receiving loop of esperacom (`aguarda`: within the budget, while no key is pending), or of
// recogecom (only the bytes already received). Echoes every byte in the modem pane.
static int16_t recibe(TextRef texto1, TextRef texto2, TextRef texto3, bool aguarda) {
  Text<80> textos[3];
  Assign(textos[0], texto1);
  Assign(textos[1], texto2);
  Assign(textos[2], texto3);
  ventanamodem();
  uint8_t posicion[3] = {1, 1, 1};
  bool encontrado = false;
  int16_t resultado = 0;
  Text<80> recibido;
  recibido.length = 0;
  int16_t fallos = 0;
  // Polls spent on the reads that did get a byte: a far end that never stops sending (and never
  // sends the text) would otherwise hold the wait for ever. Every time-out's worth of them counts
  // as one failed read, so a wait lasts no longer than its budget, however the bytes come.
  uint32_t sondeos = 0;
  const uint8_t p = static_cast<uint8_t>(puerta);
  while (aguarda ? !KeyPending() && !encontrado && fallos < esperas : !encontrado && ComRxWaiting(p)) {
    uint8_t b;
    if (!TimedReadCOM(p, b)) {
      if (!aguarda) break;
      ++fallos;
      continue;
    }
    sondeos += ComLastPolls;
    if (sondeos >= kComPolls) {
      sondeos -= kComPolls;
      ++fallos;
    }
    ConsoleWriteChar(b);
    AppendChar(recibido, static_cast<char>(b));
    for (uint8_t i = 0; i < 3; ++i) {
      const Text<80>& t = textos[i];
      if (t.length == 0) continue;
      if (static_cast<uint8_t>(t.at(posicion[i])) != b) {
        posicion[i] = 1;
      } else if (posicion[i] == t.length) {
        encontrado = true;
        resultado = static_cast<int16_t>(i + 1);
      } else {
        ++posicion[i];
      }
    }
  }
  ventanamensajes();
  if (!aguarda) return resultado;
  // The byte that completes a text may also spend the last of the budget: the text wins.
  const bool agotado = !encontrado && fallos == esperas;
  if (agotado) mensaje(T("***¡Tiempo!"));
  if (KeyPending() || agotado) resultado = 0;
  Assign(respuesta, recibido);
  return resultado;
}

int16_t esperacom(TextRef texto1, TextRef texto2, TextRef texto3) { return recibe(texto1, texto2, texto3, true); }

bool recogecom(TextRef texto) { return recibe(texto, kVacio, kVacio, false) == 1; }
