#pragma once
// The updater's HTTPS client, over libcurl: TLS peers verified, https the only protocol
// for requests and redirects, no header added. The library's headers stay in http.cpp.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace talvane::updater {

// The status with its standard reason phrase ("404 Not Found"), or with
// "<unknown status code>".
std::string status_text(long status);
inline bool is_success(long status) { return status >= 200 && status <= 299; }

struct HttpOptions {
  // Whole-request limit when `whole_request`; otherwise the limit on connecting and on
  // any stretch of the transfer in which no byte arrives.
  std::chrono::seconds timeout{10};
  bool whole_request = true;
  // Trust anchors in place of the system's (a PEM file).
  std::optional<std::filesystem::path> ca_file;
};

// The final response's status line and announced length.
struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

struct HttpFailure {
  bool after_head = false;  // the head had arrived; reading the body failed
  std::string text;         // the client's own text
};

// Receives one response. `head` sees the final response's head before any body byte and
// returns whether its body is to be read; `chunk` gets the body in pieces of at most
// 8192 bytes and returns false to stop the transfer; `cancelled` is asked while the
// transfer waits and stops it when true.
struct HttpSink {
  std::function<bool(const HttpHead&)> head;
  std::function<bool(std::span<const char>)> chunk;
  std::function<bool()> cancelled;
};

class HttpClient {
 public:
  // Fails with the client's text.
  static Result<HttpClient> create(const HttpOptions& options);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // GETs `url`. Gives the head once the response was taken as far as the sink wanted
  // (a head whose body the sink declined counts); a transfer stopped by the sink fails
  // with the client's text, which the sink's own reason should take the place of.
  std::expected<HttpHead, HttpFailure> get(std::string_view url, const HttpSink& sink);

  // The whole body of a successful response, at most `max_bytes` of it; a response
  // with another status gives its head and no body.
  struct Body {
    HttpHead head;
    std::string bytes;
  };
  std::expected<Body, HttpFailure> get_body(std::string_view url, std::uint64_t max_bytes);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace talvane::updater
