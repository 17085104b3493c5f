// The connection script: from an idle modem to the server's announced IP address.
#include "machine/machine.h"
#include "modem/baudios.h"
#include "modem/comandos.h"
#include "modem/pantalla.h"
#include "dialer/marcador.h"

static const TextRef kVacio = {"", 0};

BEFORE_PROGRAM_RUN static TextRef cr() {
  static const char c[1] = {13};
  return TextRef{c, 1};
}

static void cortada() { mensaje(T("***!Se ha cortado la comunicación!")); }

// Up to six "at" attempts until the modem answers "OK"; after the first fails, a call the modem
// may still hold is hung up.
BEFORE_PROGRAM_RUN static bool compruebamodem() {
  esperas = static_cast<int16_t>(tiempo / 20);
  const TextRef velocidad = Decimal(tasabaudios(codbaudios));
  Text<12> textovelocidad;
  Assign(textovelocidad, velocidad);
  int16_t intentos = 0;
  bool contesta = false;
  do {
    escribe(T("---Comprobando el Modem (en Com"));
    escribe(Decimal(puerta));
    escribe(T(":, velocidad="));
    escribe(textovelocidad);
    escribe(T(", Tiempo="));
    escribe(Decimal(tiempo));
    escribeln(T(")"));
    poncom(T("at"));
    if (esperacom(T("OK"), kVacio, kVacio) == 0) {
      // Only once the hang-up has been tried is the modem taken to be off.
      if (intentos == 0) {
        liberamodem();
      } else {
        mensaje(T("***El modem no contesta: comprobar si está"));
        mensaje(T("   encendido y conectado correctamente"));
      }
      ++intentos;
    } else {
      contesta = true;
    }
  } while (!contesta && intentos <= 5);
  if (!contesta) mensaje(T("***El modem no contesta"));
  return contesta;
}

// The figure after "CONNECT": the port follows it when it names a speed we have a code for.
BEFORE_PROGRAM_RUN static bool leevelocidad() {
  switch (esperacom(cr(), T("NO CARRIER"), kVacio)) {
    case 0: mensaje(T("**¡El modem NO dice la velocidad!!")); return false;
    case 2: cortada(); return false;
  }
  Text<80> cifra;
  TextRef recibido = respuesta;
  if (recibido.length > 0) --recibido.length;  // the carriage return that ended the wait
  digitos(recibido, cifra);
  Assign(respuesta, cifra);
  escribe(T("...Velocidad de conexión: "));
  escribe(respuesta);
  escribeln(T(" baudios"));
  int16_t error;
  const int32_t valor = TextToInteger(respuesta, error);
  const BaudCode configurado = codbaudios;
  codbaudios = codigobaudios(valor);
  if (error != 0 || codbaudios == 0) {
    mensaje(T("... Velocidad leida inadmisible. Usando la predefinida"));
    codbaudios = configurado;
  }
  for (uint8_t i = 0; i < 3; ++i) poncom(cr());
  return true;
}

// Dials; true once the call is established. `loginrecibido` tells that the server's "login:"
// came in answer to the dial command. The line counts as off hook (`descolgado`, so that it is
// hung up after any later failure) from "CONNECT" or "login:" on, and also when the dial got no
// answer at all: the modem may still be dialling, and the hang-up's "at" stops it. Only "NO
// CARRIER", the modem's word that no call came about, leaves it on hook.
BEFORE_PROGRAM_RUN static bool llama(bool& loginrecibido) {
  esperas = tiempo;
  loginrecibido = false;
  escribeln(T("---Llamando al servidor"));
  Text<80> orden;
  Assign(orden, T("at d "));
  Append(orden, numero);
  poncom(orden);
  const int16_t contestacion = esperacom(T("CONNECT"), T("NO CARRIER"), T("login:"));
  if (contestacion == 2) {
    cortada();
    return false;
  }
  descolgado = true;
  switch (contestacion) {
    case 0: mensaje(T("***No se ha podido establecer la llamada")); return false;
    case 1:
      if (!leevelocidad()) return false;
      break;
    case 3:
      loginrecibido = true;
      escribeln(T("---Recibido el login"));
      mensaje(T("... El modem no proporciona Velocidad. Usando la predefinida"));
      break;
  }
  escribeln(T("---Llamada Establecida (¡corre el contador!)"));
  SetupCOMPort(static_cast<uint8_t>(puerta), codbaudios, 8, 0, 1);
  return true;
}

// Name and password, up to three attempts; true when the server asks for the terminal type.
BEFORE_PROGRAM_RUN static bool entra(bool loginrecibido) {
  if (!loginrecibido) {
    Delay(2000);
    poncom(kVacio);
    escribeln(T("---Esperando el login"));
    switch (esperacom(T("Usuario:"), T("NO CARRIER"), kVacio)) {
      case 0: mensaje(T("***¡El servidor no pide login!")); return false;
      case 2: cortada(); return false;
    }
  }
  Delay(1000);
  int16_t intentos = 0;
  bool aceptada = false;
  do {
    poncom(usuario);
    escribeln(T("---Esperando Petición de Palabra de paso"));
    switch (esperacom(T("paso:"), T("NO CARRIER"), kVacio)) {
      case 0: mensaje(T("***¡El servidor no pide password!")); return false;
      case 2: cortada(); return false;
    }
    finlinea();
    escribe(T("...(Por favor) Palabra de paso de "));
    escribe(usuario);
    escribe(T(": "));
    Text<80> palabra;
    leepalabra(palabra);
    // The line may have been lost while the password was typed, or in the pause before a command:
    // the modem, back in command mode, would echo it (or run it, were it to begin with "at"). So the
    // pause comes first, then the look at what came in, then the password at once.
    Delay(200);
    if (recogecom(T("NO CARRIER"))) {
      Wipe(palabra);
      finlinea();
      cortada();
      return false;
    }
    enviacom(palabra);
    Wipe(palabra);
    finlinea();
    escribeln(T("---Esperando comprobación de la palabra de paso"));
    ++intentos;
    switch (esperacom(T(")? ... "), T("Usuario:"), T("NO CARRIER"))) {
      case 0: mensaje(T("**¡El servidor no pide el Tipo de Terminal!")); return false;
      case 1: aceptada = true; break;
      case 2: mensaje(T("***Palabra de paso incorrecta. Vuelva a intentarlo")); break;
      case 3: mensaje(T("**¡Demasiados Intentos. El servidor ha cortado")); return false;
    }
  } while (!aceptada && intentos <= 2);
  if (!aceptada) mensaje(T("**¡Demasiados Intentos. ¡Abandono!"));
  return aceptada;
}

// "slip" as the terminal type, then the announced address line.
BEFORE_PROGRAM_RUN static bool arrancaslip(Text<80>& ip) {
  escribeln(T("---Arrancando SLIP remoto"));
  poncom(T("slip"));
  escribeln(T("---Esperando el número IP"));
  switch (esperacom(T("Your address is "), T("NO CARRIER"), kVacio)) {
    case 0: mensaje(T("***¡El servidor no pide el Comando!")); return false;
    case 2: cortada(); return false;
  }
  escribeln(T("---Leyendo Número IP"));
  switch (esperacom(cr(), T("NO CARRIER"), kVacio)) {
    case 0: mensaje(T("**¡El servidor no manda el número IP")); return false;
    case 2: cortada(); return false;
  }
  escribe(T("...Mi nùmero IP es el "));
  escribeln(respuesta);
  Assign(ip, respuesta);
  return true;
}

BEFORE_PROGRAM_RUN_CALLED bool conecta(Text<80>& ip) {
  if (!compruebamodem()) return false;
  bool loginrecibido;
  if (!llama(loginrecibido)) return false;
  if (!entra(loginrecibido)) return false;
  return arrancaslip(ip);
}
