/*
 * Performs GET requests through libcurl's easy interface, whose functions are reached through the
 * table curl_api() gives. HttpClient::create sets the options that last for the client's life;
 * get() adds those of one request and runs it. While it runs, the callbacks find their state in a
 * Transfer on get()'s stack and pass the head, the body and the question of cancelling on to the
 * caller's sink. get_body() is get() with a sink that collects a bounded body. The handle is
 * reused, so a client can run one request at a time.
 */
#include "updater/http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "updater/libraries.hpp"

namespace talvane::updater {

namespace {

// Reason phrases of the registered status codes (RFC 9110 and the RFCs it names).
constexpr std::array<std::pair<long, std::string_view>, 62> REASONS{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

// The size test comes first, as std::equal would otherwise read past a short line. The casts are
// needed because std::tolower is undefined for negative char values.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), line.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends are stripped too, so the blank line that closes a header block comes out empty,
  // which on_header relies on.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One transfer's state, seen by the library's callbacks.
struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const HttpSink* sink = nullptr;
  HttpHead head;
  bool head_taken = false;  // the final response's head went to the sink
  bool declined = false;    // the sink did not want the body
  // The header block being read.
  bool has_location = false;
  // Empty when the block has no Content-Length or one that is not a plain number.
  std::optional<std::uint64_t> length;
};

// libcurl calls this for every header line of every response, interim answers and redirects
// included. Returning anything but the number of bytes given aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (starts_with_nocase(line, "HTTP/")) {
    // A status line opens a new block; without the reset, a redirect's Location or length would be
    // taken for the next response's.
    t.has_location = false;
    t.length.reset();
  } else if (starts_with_nocase(line, "location:")) {
    t.has_location = !trimmed(line.substr(9)).empty();
  } else if (starts_with_nocase(line, "content-length:")) {
    const std::string_view value = trimmed(line.substr(15));
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The number must fill the whole value: "120" is taken, while "120x" or a number too big for
    // 64 bits leaves the length unset.
    if (ec == std::errc() && end == value.data() + value.size()) t.length = v;
  } else if (trimmed(line).empty()) {
    long status = 0;
    t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status >= 100 && status <= 199;
    // A 302 with a Location is passed over and the 200 after it becomes the head; a 304 without
    // one is final itself. A redirect that libcurl refuses to follow thus fails with no head
    // taken.
    const bool followed = status >= 300 && status <= 399 && t.has_location;
    if (!interim && !followed && !t.head_taken) {
      t.head = HttpHead{status, t.length};
      t.head_taken = true;
      if (t.sink->head && !t.sink->head(t.head)) {
        // The abort makes libcurl report an error, and this flag lets get() tell a declined body
        // from a real failure.
        t.declined = true;
        return 0;
      }
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.sink->chunk && !t.sink->chunk(std::span<const char>(data, n))) return 0;
  return n;
}

// A non-zero result makes libcurl abort the transfer; a sink without `cancelled` never stops it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  return t.sink->cancelled && t.sink->cancelled() ? 1 : 0;
}

}  // namespace

std::string status_text(long status) {
  const auto it = std::ranges::find(REASONS, status, &std::pair<long, std::string_view>::first);
  return fmt::format("{} {}", status, it == REASONS.end() ? "<unknown status code>" : it->second);
}

// Complete only in this file, which is why the client's move operations and destructor are defined
// below and not in the header.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_api()->easy_cleanup(curl);
  }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(const HttpOptions& options) {
  const Result<CurlApi>& api = curl_api();
  if (!api) return fail(api.error());
  auto handle = std::make_unique<Handle>();
  handle->curl = api->easy_init();
  if (!handle->curl) return fail("the transfer library cannot be initialised");
  CURL* c = handle->curl;
  const long seconds = static_cast<long>(options.timeout.count());
  // Keeps the first error: once an option fails, the later ones are not set and the client is not
  // made.
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = api->easy_setopt(c, option, value);
  };
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, 8192L);
  set(CURLOPT_CONNECTTIMEOUT, seconds);
  // The second form cuts off a transfer that stays below 1 byte a second for `seconds`, so a long
  // download may go on as long as data keeps coming.
  if (options.whole_request) {
    set(CURLOPT_TIMEOUT, seconds);
  } else {
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, seconds);
  }
  // Clearing the folder of certificates as well keeps the system's anchors from being accepted
  // beside the given file.
  if (options.ca_file) {
    set(CURLOPT_CAINFO, options.ca_file->c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (code != CURLE_OK) return fail(api->easy_strerror(code));
  return HttpClient(std::move(handle));
}

std::expected<HttpHead, HttpFailure> HttpClient::get(std::string_view url, const HttpSink& sink) {
  const CurlApi& api = *curl_api();  // there since the client was made
  CURL* c = handle_->curl;
  Transfer t;
  t.api = &api;
  t.curl = c;
  t.sink = &sink;
  // Starts empty so that the end of the function can tell whether libcurl wrote a message; if not,
  // the general text for the code is used.
  char error[CURL_ERROR_SIZE] = {};
  // A string_view need not end in a zero byte, which libcurl expects.
  const std::string address(url);
  api.easy_setopt(c, CURLOPT_URL, address.c_str());
  api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default, and without them `cancelled` would never be asked.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = api.easy_perform(c);
  // The handle outlives this stack buffer, so it must not keep the pointer.
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (code == CURLE_OK || t.declined) return t.head;
  return std::unexpected(HttpFailure{t.head_taken, error[0] != '\0' ? std::string(error) : api.easy_strerror(code)});
}

std::expected<HttpClient::Body, HttpFailure> HttpClient::get_body(std::string_view url, std::uint64_t max_bytes) {
  std::string bytes;
  bool too_large = false;
  HttpSink sink;
  // Any other status declines the body, so the caller gets that head with empty bytes and no
  // failure.
  sink.head = [](const HttpHead& head) { return is_success(head.status); };
  sink.chunk = [&](std::span<const char> chunk) {
    // Tested before appending: with a limit of 10 and 8 bytes held, a piece of 2 fits, while one
    // of 3 stops the transfer and is not stored.
    if (bytes.size() + chunk.size() > max_bytes) {
      too_large = true;
      return false;
    }
    bytes.append(chunk.data(), chunk.size());
    return true;
  };
  std::expected<HttpHead, HttpFailure> head = get(url, sink);
  // Looked at before `head`, because get() reports the stop only as libcurl's write error.
  if (too_large) return std::unexpected(HttpFailure{true, fmt::format("the body is larger than {} bytes", max_bytes)});
  if (!head) return std::unexpected(std::move(head.error()));
  return Body{*head, std::move(bytes)};
}

}  // namespace talvane::updater
