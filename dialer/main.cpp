// zarndial: dials the SLIP server, logs in and starts the packet driver.
#include "machine/machine.h"
#include "modem/config.h"
#include "modem/cuelgatel.h"
#include "modem/pantalla.h"
#include "dialer/marcador.h"

Text<80> numero;
Text<80> usuario;
bool cslip;
bool descolgado;
bool slipok;
Text<80> dirip;

VarianteCuelgue variantecuelgue = {20, true, false};

BEFORE_PROGRAM_RUN static void uso() {
  usoinicio(T("zarndial.cnf"));
  escribeln(T("baudios=2400"));
  escribeln(T("numero=5551234"));
  escribeln(T("puerta=com1"));
  escribeln(T("usuario=ximbel"));
  escribeln(T("tiempo=300"));
  escribeln(T("cslip=si"));
}

uint8_t ProgramMain() {
  InitComUnit();
  if (hayargumentos()) {
    uso();
    return 0;
  }
  leeconfig();
  preparapantalla();

  abrepuerta();
  const uint8_t p = static_cast<uint8_t>(puerta);

  descolgado = false;
  slipok = false;
  escribecuelga();
  const bool conectado = conecta(dirip);
  RemoveInt(p);
  if (conectado) {
    escribeln(T("---¡Establecida la conexión!"));
    slipok = lanzaslip();
  } else {
    mensaje(T("***Imposible establecer la conexion con el servidor SLIP"));
  }
  if (descolgado && !slipok) informacuelgue(cuelgatel());
  cierrapantalla();
  return slipok ? 0 : 1;
}
