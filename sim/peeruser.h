// Which user of this machine is at the far end of a TCP connection.
#pragma once

// The user whose socket is the peer of the connected TCP socket `fd`, as the kernel's socket
// table has it; -1 when the peer is not on this machine (or cannot be told).
long PeerUser(int fd);
