// The simulator on a real serial device (a USB adapter, or a pseudo-terminal in tests), for a PC
// on a null-modem cable. The cable crosses the control lines: our DTR reaches the PC's carrier
// detect and DSR, our RTS its CTS; the PC's DTR reaches our DSR and carrier detect, its RTS our
// CTS.
#pragma once
#include <poll.h>
#include <signal.h>
#include <stdint.h>

#include <string>

#include "sim/modem.h"

// Our output lines (TIOCM_DTR, TIOCM_RTS) for the modem's status lines (MSR positions): the PC
// sees carrier when the modem has it, and CTS while the modem is powered.
int NullModemOutputs(uint8_t modemStatus);
// The PC's DTR and RTS from our input lines (TIOCM_DSR, TIOCM_CD, TIOCM_CTS).
void NullModemInputs(int lines, bool* pcDtr, bool* pcRts);

struct DeviceLoop {
  int (*wait)(pollfd* line, size_t n, int timeoutMs);   // poll with the IP side's descriptors
  uint64_t (*clockNs)();
  volatile sig_atomic_t* stop;
};

// The speeds a device can be set to, for --speed.
bool SpeedSupported(long bps);
constexpr const char* kSupportedSpeeds = "300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";

// Serves the modem on `path` until a signal or until the device fails. `speed` 0 keeps the
// device's speed; the line is raw, 8 data bits, no parity, 1 stop bit, no flow control. The
// control lines are used where the device has them. Returns the exit code.
int ServeDevice(Modem& modem, const std::string& path, long speed, const DeviceLoop& loop);
