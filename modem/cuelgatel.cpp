#include "modem/cuelgatel.h"

#include "modem/comandos.h"
#include "modem/globales.h"
#include "modem/pantalla.h"

static void dtr(bool baja) {
  permitedtr(true);
  Set_DTR_RTS(static_cast<uint8_t>(puerta), baja);
  permitedtr(false);
}

bool cuelgatel() {
  const uint8_t p = static_cast<uint8_t>(puerta);
  esperas = static_cast<int16_t>(tiempo / variantecuelgue.divisor);
  if (variantecuelgue.preparapuerta) {
    SetupCOMPort(p, codbaudios, 8, 0, 1);
    InstallInt(p);
  }
  if (!cuelgaenpuerta()) return false;
  if (variantecuelgue.preparapuerta) RemoveInt(p);
  return true;
}

bool cuelgaenpuerta() {
  const uint8_t p = static_cast<uint8_t>(puerta);
  // DTR dropped and at once raised again, before the modem is spoken to.
  dtr(true);
  dtr(false);
  escribeln(T("---Colgando el telefono (activando modem)"));
  poncom(T("at"));
  if (esperacom(T("OK"), T("NO CARRIER"), T("")) == 0) {
    // No answer: the modem is taken to be still in data mode.
    if (!WriteCOM(p, T("+++"))) mensaje(T("***Problemas de transmision!!"));
    const TextRef otra = variantecuelgue.nocarrieresok ? T("NO CARRIER") : T("");
    if (esperacom(T("OK"), otra, T("")) == 0) {
      mensaje(T("**El modem no contesta"));
      return false;
    }
  }
  escribeln(T("---Colgando el telefono (¡Ya!)"));
  poncom(T("at h0"));
  if (esperacom(T("OK"), T(""), T("")) == 0) {
    mensaje(T("**El modem no contesta"));
    return false;
  }
  dtr(true);
  return true;
}

void informacuelgue(bool colgado) {
  if (colgado) {
    escribeln(T("---Colgado el teléfono"));
  } else {
    mensaje(T("***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado"));
    mensaje(T("***¡Apagar el modem!"));
  }
}

void abrepuerta() {
  const uint8_t p = static_cast<uint8_t>(puerta);
  // With the flag set the set-up and the installation also move DTR and RTS; the last call
  // leaves them raised.
  permitedtr(true);
  SetupCOMPort(p, codbaudios, 8, 0, 1);
  InstallInt(p);
  Set_DTR_RTS(p, false);
  permitedtr(false);
}
