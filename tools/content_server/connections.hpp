#pragma once
// The server's open connections, found among the process's sockets by their ports.

// Breaks the connection from the given client port off (a TCP reset where the system can); the
// socket stays open for the server thread that owns it.
void resetConnection(int serverPortNumber, int clientPort);

// Shuts every connection to the server's port down (idle keep-alive connections end at once).
void shutDownConnections(int serverPortNumber);
