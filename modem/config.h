// Reading the settings files: the line rules, and the keys both programs read alike.
#pragma once
#include <stdint.h>

#include "serial/comport.h"
#include "text/text.h"

// Opens `nombre` for reading; when it can't be opened writes "** Imposible abrir " and the
// name and ends the program with exit code 4.
void abreconfig(const char* nombre);

// The next line, cut to 80 characters: a line ends at a carriage return (a line feed right after it
// belongs to the line end), Ctrl-Z ends the file, the last line needs no end. False at the end.
bool leelinea(Text<80>& linea);

void cierraconfig();

// Closes the file, writes `texto` as a line and ends the program with `codigo`.
[[noreturn]] void faltaconfig(TextRef texto, uint8_t codigo);

// "baudios=" with its value from column 9; ends the program (code 1) when it names no speed.
void clavebaudios(TextRef linea, BaudCode& codbaudios);
// "tiempo=" with its value from column 8; ends the program with 4 (not an integer, or outside
// 16 bits) or 3 (not positive).
void clavetiempo(TextRef linea, int16_t& tiempo);
// The port digit of a "puerta=com" line (column 11 alone); false when it is not a number.
bool clavepuerta(TextRef linea, int16_t& puerta);

// The first lines of a program's usage text, naming its settings file; the keys follow.
void usoinicio(TextRef fichero);

// The command line carries an argument: any character other than blanks and control characters.
bool hayargumentos();
