#pragma once
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/posix/stream_descriptor.hpp>

namespace orvix::service::os {
using NativeSocket = int;
// Watches a socket that libcurl or c-ares owns for readiness.
using SocketWatch = boost::asio::posix::stream_descriptor;
inline constexpr NativeSocket kBadSocket = -1;
inline constexpr int kShutWrite = SHUT_WR, kShutBoth = SHUT_RDWR, kNoSignal = MSG_NOSIGNAL;
inline void adopt(SocketWatch& w, NativeSocket s) { w.assign(s); }
}  // namespace orvix::service::os
