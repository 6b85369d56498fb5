// Outbound HTTP through one libcurl multi handle driven by its own Asio event loop
// (CURLMOPT_SOCKETFUNCTION / TIMERFUNCTION) on one transfer thread: thousands of transfers
// in flight, no thread per request. The transfer thread also inflates compressed pages, which
// can take milliseconds per page; the caller's loop stays free for its clients. The public
// functions are called on the caller's loop, and results arrive there.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>
#include "os_net.hpp"
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "budget.hpp"

namespace orvix::service {

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::string> headers;        // "Name: value"
  std::string body;                        // sent for POST
  std::string resolveTo;                   // CURLOPT_RESOLVE entry: the name's checked addresses
  std::function<bool(const sockaddr*, socklen_t)> mayConnect;  // checked for every connect
  long connectTimeoutMs = 10000;
  long timeoutMs = 25000;
  size_t bodyCap = 8u << 20;               // decoded bytes kept; the rest is cut
  bool acceptEncoding = true;              // ask for and decode gzip, deflate, br
  std::string userAgent;
  // With a lease, body bytes are charged to its budget; over the budget the transfer
  // pauses, and after `budgetWaitMs` without room it ends with overBudget.
  std::shared_ptr<ByteBudget::Lease> lease;
  long budgetWaitMs = 2000;
};

struct HttpResponse {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string effectiveUrl;
  std::string redirectUrl;                 // absolute Location target, when there is one
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string body;
  bool truncated = false;                  // body cut at bodyCap
  bool refusedConnect = false;             // mayConnect said no
  bool overBudget = false;                 // waited too long for room in the byte budget
  double firstByteMs = 0;                  // from the start of this transfer
  std::string curlError;
};

class CurlLoop {
 public:
  using Done = std::function<void(HttpResponse)>;
  // Results are handed to `done` on `caller`, the loop the public functions are called on.
  explicit CurlLoop(boost::asio::io_context& caller);
  ~CurlLoop();
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  using Id = unsigned long long;
  // Starts a transfer; `done` runs later on the caller's loop, never inside this call.
  Id start(HttpRequest req, Done done);
  // Ends a transfer early (its client has gone); `done` is not called. Unknown ids are ignored.
  void cancel(Id id);
  size_t inFlight() const { return inbox_->pending.size(); }

  struct Transfer;  // one easy handle with its request, response and callback
  // From the body callback: the transfer waits for room for `need` more bytes in its budget.
  void paused(Transfer& t, size_t need);

 private:
  struct Watch;
  // The caller's side: transfers whose result is still wanted. Shared with the results on
  // their way, so a result that arrives after the CurlLoop has gone finds nobody.
  struct Inbox {
    struct Entry {
      Done done;
      boost::asio::executor_work_guard<boost::asio::io_context::executor_type> busy;  // keeps the caller's loop running
    };
    std::unordered_map<Id, Entry> pending;
  };
  void begin(Id id, HttpRequest req);
  void drop(Id id);
  static int onSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socketp);
  static int onTimer(CURLM* multi, long ms, void* self);
  static curl_socket_t openSocket(void* transfer, curlsocktype purpose, curl_sockaddr* a);
  static int closeSocket(void* self, curl_socket_t s);
  void arm(const std::shared_ptr<Watch>& w);
  void act(curl_socket_t s, int events);
  void collectDone();
  void resumePaused();
  void giveUp(CURL* e);
  void deliver(Transfer& t);
  std::unique_ptr<Transfer> detach(CURL* e);

  // Caller's loop.
  boost::asio::io_context& caller_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  Id nextId_ = 0;

  // Transfer thread: everything below.
  boost::asio::io_context loop_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning_;
  CURLM* multi_;
  boost::asio::steady_timer timer_;
  bool timerPending_ = false;
  bool runNowPosted_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::unordered_set<curl_socket_t> ownedSockets_;  // opened by openSocket, closed by closeSocket
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<Id, CURL*> ids_;
  std::unordered_set<CURL*> paused_;
  bool resumeArmed_ = false;
  static constexpr size_t kIdleHandles = 256;
  std::vector<CURL*> idle_;  // reset easy handles ready for the next transfer
  std::thread thread_;       // last: started once everything above exists
};

// The global libcurl initialisation, once per process.
void curlGlobalInit();

}  // namespace orvix::service
