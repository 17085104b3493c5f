// What can be wired to a port of the host PC model, and the wiring the host programs use.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/host/peer.h"

// The built-in modem and terminal-server simulator on COM`port` (1 to 4). `scenarioPath` is the
// scenario file, or empty for the built-in scenario. Its state is kept in the current directory.
// Faults of the scenario (also logged) are added to `faults` when given.
std::unique_ptr<SerialPeer> MakeSimulatorPeer(int port, const std::string& scenarioPath,
                                              std::vector<std::string>* faults = nullptr);
// Nothing on the line: bytes sent are lost, nothing arrives, modem-status inputs low.
std::unique_ptr<SerialPeer> MakeNonePeer();
// Raw bytes both ways over TCP, connected now. If the connection fails or closes, nothing more
// arrives; `error` (if given) receives why it failed, "" when connected.
std::unique_ptr<SerialPeer> MakeTcpPeer(const std::string& host, uint16_t port, std::string* error = nullptr);
// A serial device (a tty), opened non-blocking and raw; the line settings and DTR/RTS follow
// the UART. nullptr with `error` set if it can't be opened.
std::unique_ptr<SerialPeer> MakeDevicePeer(const std::string& path, std::string* error = nullptr);

// A ZARNPC_COMn setting ("sim", "none", "tcp:HOST:PORT" or a device path) made into a peer
// for COM`port`; problems are reported on stderr and leave the port with nothing on it.
std::unique_ptr<SerialPeer> MakePeerFromSetting(int port, const std::string& setting);

// The program is ending: the transmitters finish the bytes they hold, then every wired peer's
// Close is called. The run time calls it once.
void HostClosePorts();
