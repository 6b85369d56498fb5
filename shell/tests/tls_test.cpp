// cw_fetch verifies certificates: a local HTTPS server with a self-signed
// certificate must be refused before any request reaches it.
#include "cw_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace orvix {
namespace {

struct SelfSignedServer {
  SSL_CTX* ctx = nullptr;
  int fd = -1;
  int port = 0;
  std::atomic<bool> requestSeen{false};
  std::thread thread;

  SelfSignedServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    ctx = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and key, so the local ones can be
    // freed right after.
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // requestSeen turns true only if the handshake completes and at least one byte of application
    // data is read. A client that rejects the certificate never gets that far.
    thread = std::thread([this] {
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) return;
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        char buf[256];
        if (SSL_read(ssl, buf, sizeof buf) > 0) requestSeen = true;
      }
      SSL_free(ssl);
      ::close(c);
    });
  }
  ~SelfSignedServer() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    thread.join();
    SSL_CTX_free(ctx);
  }
};

TEST(CwFetchTls, SelfSignedCertificateIsRejected) {
  SelfSignedServer server;
  std::string base = "https://127.0.0.1:" + std::to_string(server.port) + "/";
  // cwFetch must fail outright here, not answer with an HTTP status. Its error mentions the
  // certificate, and the server saw no request.
  auto r = cwFetch({base + "api/ranking", "GET", std::nullopt, {}}, base);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  EXPECT_FALSE(server.requestSeen);
}

}  // namespace
}  // namespace orvix
