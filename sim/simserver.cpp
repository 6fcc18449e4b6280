#include "sim/simserver.h"

#include "sim/devicemodel.h"
#include "sim/session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <set>
#include <stdexcept>
#include <thread>

namespace kelsim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string endpointText(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

// One accepted socket and the session behind it. Reads, feeds the session,
// sends what it answers, and reads again; it lives as long as an operation
// of it is pending.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  using Closed = std::function<void(const std::shared_ptr<Connection>&)>;

  Connection(tcp::socket socket, std::shared_ptr<DeviceModel> model, SessionOptions options,
             Closed closed)
      : socket_(std::move(socket)), session_(std::move(model), std::move(options)),
        closed_(std::move(closed)) {}

  void start() {
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Sends below report would_block instead of waiting inside the server.
    socket_.non_blocking(true, ignored);
    answer();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    closed_(shared_from_this());
  }

private:
  void readMore() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(incoming_),
                            [self](const boost::system::error_code& error, size_t length) {
                              if (error) return self->finish();
                              self->session_.feed(self->incoming_.data(), length);
                              self->answer();
                            });
  }

  void answer() {
    if (finished_) return;
    outgoing_ = session_.takeReply();
    if (!outgoing_.empty()) return sendFrom(0);
    if (session_.closed()) return finish();
    // A request without an answer (a write): acknowledge it now.
    acknowledgeAtOnce();
    readMore();
  }

  // Sends what the socket takes at once and waits only when it is full: a
  // completion handler for every answer would cost the server an extra
  // round through its event loop, and a system call with it.
  void sendFrom(size_t sent) {
    boost::system::error_code error;
    sent += socket_.write_some(asio::buffer(outgoing_) + sent, error);
    if (error && error != asio::error::would_block) return finish();
    if (sent == outgoing_.size()) return session_.closed() ? finish() : readMore();
    auto self = shared_from_this();
    socket_.async_wait(tcp::socket::wait_write,
                       [self, sent](const boost::system::error_code& waitError) {
                         if (waitError) return self->finish();
                         self->sendFrom(sent);
                       });
  }

  // Hosts send a write request and the next request back to back; with
  // Nagle's algorithm on their side the second waits for our ACK, which a
  // delayed ACK would hold back for up to 40 ms. An answer carries the ACK
  // with it; a request without one gets it sent here, as setting quick-ACK
  // mode flushes a pending ACK. Linux leaves quick-ACK mode again whenever
  // we answer, so setting it once per connection is not enough.
  void acknowledgeAtOnce() {
    const int on = 1;
    ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

  tcp::socket socket_;
  Session session_;
  Closed closed_;
  std::array<uint8_t, 16384> incoming_{};
  std::vector<uint8_t> outgoing_;
  bool finished_ = false;
};

} // namespace

struct SimServer::Impl {
  Impl(std::shared_ptr<DeviceModel> m, ServerOptions o)
      : model(m ? std::move(m) : std::make_shared<DeviceModel>()), options(std::move(o)),
        log(options.log ? options.log : stderrSink()), acceptor(io) {}

  void listen() {
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(options.host, error);
    if (error) throw std::runtime_error("Not a numeric IP address: \"" + options.host + "\".");
    const tcp::endpoint wanted(address, options.port);
    acceptor.open(wanted.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(wanted, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
      throw std::runtime_error("Cannot listen on " + endpointText(wanted) + ": " + error.message() +
                               ".");
    bound = acceptor.local_endpoint();
  }

  void acceptNext() {
    acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (error) {
        if (error != asio::error::operation_aborted && acceptor.is_open()) acceptNext();
        return;
      }
      admit(std::move(socket));
      acceptNext();
    });
  }

  void admit(tcp::socket socket) {
    ++accepted;
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    const std::string name =
        "#" + std::to_string(accepted) + " " + (error ? std::string("?") : endpointText(peer));
    if (options.singleClient && !connections.empty()) {
      log("kel-sim: " + name + ": refused, another client is connected (--single-client)");
      socket.close(error);
      return;
    }
    SessionOptions session;
    session.link = Link::Tcp;
    session.strict = options.strict;
    session.trace = options.trace;
    session.name = name;
    session.log = log;
    session.traceLog = options.traceLog;
    auto connection = std::make_shared<Connection>(std::move(socket), model, std::move(session),
                                                   [this](const std::shared_ptr<Connection>& c) {
                                                     connections.erase(c);
                                                     open = static_cast<int>(connections.size());
                                                   });
    connections.insert(connection);
    open = static_cast<int>(connections.size());
    connection->start();
  }

  void closeAll() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    // finish() removes the connection from the set.
    const auto all = connections;
    for (const auto& connection : all)
      connection->finish();
  }

  void run() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        log(std::string("kel-sim: internal error: ") + e.what());
      }
    }
  }

  std::shared_ptr<DeviceModel> model;
  ServerOptions options;
  LogSink log;
  asio::io_context io;
  tcp::acceptor acceptor;
  tcp::endpoint bound;
  // Touched only on the server thread.
  std::set<std::shared_ptr<Connection>> connections;
  std::atomic<int> open{0};
  std::atomic<uint64_t> accepted{0};
  std::thread thread;
  bool stopped = false;
};

SimServer::SimServer(ServerOptions options) : SimServer(nullptr, std::move(options)) {}

SimServer::SimServer(std::shared_ptr<DeviceModel> model, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(options))) {
  impl_->listen();
  impl_->acceptNext();
  impl_->thread = std::thread([this] { impl_->run(); });
}

SimServer::~SimServer() { stop(); }

void SimServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [this] { impl_->closeAll(); });
  impl_->thread.join();
}

uint16_t SimServer::port() const { return impl_->bound.port(); }
std::string SimServer::host() const { return impl_->bound.address().to_string(); }
std::string SimServer::endpoint() const { return endpointText(impl_->bound); }
DeviceModel& SimServer::model() const { return *impl_->model; }
std::shared_ptr<DeviceModel> SimServer::sharedModel() const { return impl_->model; }
int SimServer::connectionCount() const { return impl_->open.load(); }
uint64_t SimServer::connectionsAccepted() const { return impl_->accepted.load(); }

} // namespace kelsim
