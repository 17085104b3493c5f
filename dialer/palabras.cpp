// Small text routines of the connection script: the speed figure and the password entry.
#include "machine/machine.h"
#include "dialer/marcador.h"

BEFORE_PROGRAM_RUN void digitos(TextRef texto, Text<80>& resultado) {
  resultado.length = 0;
  const uint8_t n = texto.length < 80 ? texto.length : 80;
  for (uint8_t i = 0; i < n; ++i) {
    const char c = texto.chars[i];
    if (c != ' ' && (c < '0' || c > '9')) break;
    AppendChar(resultado, c);
  }
}

BEFORE_PROGRAM_RUN void leepalabra(Text<80>& palabra) {
  palabra.length = 0;
  // Every key up to Enter is read, however many: one left pending would end every later wait at
  // once. What does not fit is dropped (a text of 80 is too long to send anyway).
  for (;;) {
    const uint8_t tecla = ReadKey();
    if (tecla == 13) break;
    AppendChar(palabra, static_cast<char>(tecla));
  }
  ForgetReadKeys();
}
