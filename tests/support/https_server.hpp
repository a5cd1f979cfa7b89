#pragma once
// An HTTPS server on 127.0.0.1 for the updater's tests, with a certificate authority
// and a server certificate made at run time. Each path answers with a fixed response,
// possibly held back to make the client wait; anything else is 404.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvane::testing {

struct HttpsResponse {
  enum class Send : std::uint8_t {
    whole,             // head with a content length, then the body
    without_length,    // no content length: the body ends when the connection closes
    nothing,           // waits without answering
    head_then_stall,   // the head, then waits
    half_then_stall,   // the head and half the body, then waits
  };
  int status = 200;
  std::string body;
  Send send = Send::whole;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpsServer {
 public:
  // Writes the authority's certificate into `folder` as "ca.pem".
  explicit HttpsServer(const std::filesystem::path& folder);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void serve(const std::string& path, HttpsResponse response);
  // "https://127.0.0.1:{port}"
  std::string origin() const;
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The paths asked for so far, in order.
  std::vector<std::string> requests() const;

 private:
  struct Tls;
  void accept_loop();
  void answer(int fd);

  std::unique_ptr<Tls> tls_;
  std::filesystem::path ca_file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpsResponse> routes_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace talvane::testing
