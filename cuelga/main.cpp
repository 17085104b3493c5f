// cuelga: removes the packet driver and hangs the modem up.
#include "machine/machine.h"
#include "modem/baudios.h"
#include "modem/config.h"
#include "modem/cuelgatel.h"
#include "modem/pantalla.h"
#include "modem/paquete.h"
#include "cuelga/colgador.h"

VarianteCuelgue variantecuelgue = {40, false, true};

BEFORE_PROGRAM_RUN static void uso() {
  usoinicio(T("cuelga.cnf"));
  escribeln(T("baudios=2400"));
  escribeln(T("puerta=com1"));
  escribeln(T("tiempo=300"));
}

uint8_t ProgramMain() {
  InitComUnit();
  if (hayargumentos()) {
    uso();
    return 0;
  }
  leeconfig();
  preparapantalla();

  escribe(T("Colgando conexión modem (com"));
  escribe(Decimal(puerta));
  escribe(T(", "));
  escribe(Decimal(tasabaudios(codbaudios)));
  escribeln(T(" baudios)"));

  const bool terminado = terminaslip();
  if (!terminado) mensaje(T("**¡¡NO se ha podido terminar el packet driver!!"));

  abrepuerta();
  const bool colgado = cuelgatel();
  informacuelgue(colgado);
  RemoveInt(static_cast<uint8_t>(puerta));
  cierrapantalla();
  // 0 only when DOS started the terminator and the modem confirmed the hang-up. What the
  // terminator found (a driver or none) is not known here: it reports that itself on the screen.
  return colgado && terminado ? 0 : 1;
}
