// The TCP window the PC offers, held to what the line's buffer holds. libslirp's TCP sends as
// much as the PC's window allows; on a slow line what it sends beyond the buffer is dropped, and
// TCP recovers from the losses with long waits. Held to the buffer, the window keeps the line
// busy (the line's own round trip is far shorter) and nothing is dropped. The PC's window scale
// option is taken out of its SYN (made no-operations), so that the window field is in bytes.
#pragma once
#include <stdint.h>

#include <string>

// Rewrites the TCP segment in the IPv4 `packet` (whole, not a fragment) when its window is
// above `most` or it offers a window scale; the TCP checksum is made again. A segment whose
// checksum is wrong (damaged on the line) is left as it is. True when changed.
bool ClampTcpWindow(std::string* packet, uint16_t most);
