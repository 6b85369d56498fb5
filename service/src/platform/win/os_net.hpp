#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <boost/asio/ip/tcp.hpp>

namespace orvix::service::os {
using NativeSocket = SOCKET;
// Watches a socket that libcurl or c-ares owns for readiness. Asio runs its select reactor here
// (BOOST_ASIO_DISABLE_IOCP), where waits and release() work on any socket, UDP included.
using SocketWatch = boost::asio::ip::tcp::socket;
inline constexpr NativeSocket kBadSocket = INVALID_SOCKET;
inline constexpr int kShutWrite = SD_SEND, kShutBoth = SD_BOTH, kNoSignal = 0;
inline void adopt(SocketWatch& w, NativeSocket s) { w.assign(boost::asio::ip::tcp::v4(), s); }
}  // namespace orvix::service::os
