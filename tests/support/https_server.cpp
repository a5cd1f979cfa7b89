/*
 * Runs a small TLS server on background threads. The constructor makes both certificates, opens
 * the listener and starts `accept_loop`, which hands each accepted connection to a thread running
 * `answer`. That thread reads one request head, records its path, copies the matching response and
 * sends it as its `Send` value says. `mutex_` guards the routes, the recorded paths and the
 * growing thread list, so `serve` and `requests` may be called while the server runs. The loops
 * that wait for input poll briefly and recheck `stop_`, which lets the destructor join the
 * threads.
 */
#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

namespace talvane::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(fmt::format("test server: {} failed", what));
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "certificate extension");
  // `X509_add_ext` stores a copy, so the local extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (itself when
// `issuer` is null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Cert cert(X509_new(), &X509_free);
  // Version numbers count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back keeps the certificate from being "not yet valid" at its first use.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  // Public key and subject name must be set by now: a self-signed certificate copies its issuer
  // name from its own subject, and the "hash" identifier below is computed from the key.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing a certificate");
  return cert;
}

// Waits until the peer closes the connection or the server stops.
void hold(int fd, SSL* ssl, const std::atomic<bool>& stop) {
  char buffer[512];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    // Wakes after at most 50 ms without data to look at `stop` again.
    if (::poll(&p, 1, 50) <= 0) continue;
    if (SSL_read(ssl, buffer, sizeof buffer) <= 0) return;
  }
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Defined here so that users of the header need no OpenSSL headers.
struct HttpsServer::Tls {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx{nullptr, &SSL_CTX_free};
};

HttpsServer::HttpsServer(const std::filesystem::path& folder) : tls_(std::make_unique<Tls>()) {
  ::signal(SIGPIPE, SIG_IGN);
  const Key ca_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  const Key server_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  require(ca_key && server_key, "key generation");
  const Cert ca = make_certificate(ca_key.get(), "Talvane test authority", nullptr, ca_key.get(), 1);
  const Cert server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);

  ca_file_ = folder / "ca.pem";
  std::FILE* out = std::fopen(ca_file_.c_str(), "w");
  require(out != nullptr, "writing ca.pem");
  PEM_write_X509(out, ca.get());
  std::fclose(out);

  tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references, so the local certificate and key can be released when
  // the constructor returns.
  require(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx.get(), server.get()) == 1 &&
              SSL_CTX_use_PrivateKey(tls_->ctx.get(), server_key.get()) == 1,
          "server context");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listener_, 16) == 0,
          "listening");
  // Binding to port 0 let the system choose a free port; it is read back here for `origin`.
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  // The acceptor is joined before the connections: after that nothing adds to `connections_`, so
  // it can be walked without the lock.
  stop_.store(true);
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listener_);
}

void HttpsServer::serve(const std::string& path, HttpsResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string HttpsServer::origin() const { return fmt::format("https://127.0.0.1:{}", port_); }

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::accept_loop() {
  while (!stop_.load()) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { answer(fd); });
  }
}

void HttpsServer::answer(int fd) {
  // A socket read that waits longer than five seconds fails, so a silent client cannot hold this
  // thread, and the destructor joining it, forever.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_->ctx.get()), &SSL_free);
  SSL_set_fd(ssl.get(), fd);
  std::string request;
  if (SSL_accept(ssl.get()) == 1) {
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // For "GET /a HTTP/1.1" the path is "/a". A failed handshake leaves `request` empty: both
  // searches give npos and the connection is closed without an answer.
  const std::size_t path_begin = request.find(' ');
  const std::size_t path_end = request.find(' ', path_begin + 1);
  if (path_begin != std::string::npos && path_end != std::string::npos) {
    const std::string path = request.substr(path_begin + 1, path_end - path_begin - 1);
    HttpsResponse response{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      // Copied under the lock and sent after its release, so a stalled response does not hold up
      // other connections or `serve`.
      if (const auto it = routes_.find(path); it != routes_.end()) response = it->second;
    }
    std::string head = fmt::format("HTTP/1.1 {} Status\r\nConnection: close\r\n", response.status);
    if (response.send != HttpsResponse::Send::without_length)
      head += fmt::format("Content-Length: {}\r\n", response.body.size());
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    head += "\r\n";
    switch (response.send) {
      case HttpsResponse::Send::whole:
      case HttpsResponse::Send::without_length: write_all(ssl.get(), head + response.body); break;
      case HttpsResponse::Send::nothing: hold(fd, ssl.get(), stop_); break;
      case HttpsResponse::Send::head_then_stall:
        if (write_all(ssl.get(), head)) hold(fd, ssl.get(), stop_);
        break;
      case HttpsResponse::Send::half_then_stall:
        // The head still gives the whole length: for a body of 5 bytes it says 5, 2 follow, and
        // the client waits for the rest.
        if (write_all(ssl.get(), head + response.body.substr(0, response.body.size() / 2))) hold(fd, ssl.get(), stop_);
        break;
    }
    // Sends the TLS close notice, by which a client can tell the end of a body without a length
    // from a dropped connection.
    SSL_shutdown(ssl.get());
  }
  ::close(fd);
}

}  // namespace talvane::testing
