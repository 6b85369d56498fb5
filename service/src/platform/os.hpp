#pragma once
// What the service needs from the operating system beyond Asio: one declaration here, one
// implementation each under posix/ and win/, chosen by CMake (os_net.hpp comes from there too).
#include "os_net.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvix::service::os {

// Process-wide settings for the standalone service (broken pipes, allocator, descriptor limit).
void prepareProcess();

// Makes the socket API usable in this process (Winsock's start; nothing to do on POSIX).
void startSockets();

// A zero-timeout look: can the socket be read (or written) right now?
bool readyNow(NativeSocket s, bool forRead);

// A socket that child processes do not inherit.
NativeSocket openSocket(int family, int type, int protocol);
int closeSocket(NativeSocket s);
void keepFromChildren(NativeSocket s);

// Called once the socket reads as ready: true when the peer has ended or reset the connection,
// false when data (a pipelined request) is waiting.
bool peerClosed(NativeSocket s);

void nameThread(const char* name);

// Sets (value non-null) or removes an environment variable of this process.
void setEnvironment(const char* name, const char* value);

// Cryptographically random bytes; false when the system had none to give.
bool randomBytes(unsigned char* out, std::size_t n);

// Bytes in a legacy encoding (a WHATWG name) as UTF-8; empty optional-like result signalled by
// ok=false when the system has no converter for it.
std::string legacyToUtf8(std::string_view bytes, const std::string& encoding, bool& ok);

}  // namespace orvix::service::os
