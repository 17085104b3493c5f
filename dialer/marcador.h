// The dialer's own state and routines.
#pragma once
#include <stdint.h>

#include "modem/globales.h"

extern Text<80> numero;    // the telephone number to dial
extern Text<80> usuario;   // the login name on the server
extern bool cslip;         // start the compressed-SLIP driver
extern bool descolgado;    // a call is (or may be) up: hang up unless the packet driver was started
extern bool slipok;        // the packet driver was started
extern Text<80> dirip;     // the address line the server announced

// Reads "zarndial.cnf" into numero, usuario, cslip, codbaudios, puerta and tiempo, each first set to
// its default; a fault in the file ends the program.
void leeconfig();
void escribecuelga();

// The leading run of blanks and digits of `texto`.
void digitos(TextRef texto, Text<80>& resultado);
// The password typed at the keyboard, without echo, up to Enter (its first 80 characters); the
// keyboard keeps nothing of its keys.
void leepalabra(Text<80>& palabra);

// The connection script: modem check, dialling, login, SLIP start. On success `ip` gets the
// address line.
bool conecta(Text<80>& ip);

// The modem did not answer the check: a call it may still hold is hung up (once per run).
void liberamodem();

// Removes an old packet driver and starts the SLIP or CSLIP driver; true when it went resident.
bool lanzaslip();
