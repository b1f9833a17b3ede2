// The service channel speaks only to a socket that the service owns: listeners of another user on
// the service's port, on any loopback address, get no connection, no secret and no configuration.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "errors.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "services/settings_keys.h"
#include "support/fake_tessarine_service.h"
#include "support/temp_settings.h"

using namespace std::chrono_literals;

namespace {

const QString kSecret = QStringLiteral("k3LrT9aQz0XbW2cVn8YsE4uPf6HgJ1mD");
constexpr uid_t kNobody = 65534;

// A socket listening in a child process that runs as another user (nobody). Whatever reaches it is
// recorded: "+" for each connection it accepts, then the bytes that came over it.
class ForeignListener {
 public:
  // Listens on `address` and `port` (0: a free one).
  ForeignListener(const char* address, quint16 port) {
    int portPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(received_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(portPipe[0]);
      ::close(received_[0]);
      serve(address, port, portPipe[1], received_[1]);  // never returns
    }
    ::close(portPipe[1]);
    ::close(received_[1]);
    quint16 bound = 0;
    if (::read(portPipe[0], &bound, sizeof bound) != sizeof bound) bound = 0;
    ::close(portPipe[0]);
    port_ = bound;
    ::fcntl(received_[0], F_SETFL, O_NONBLOCK);
  }

  ~ForeignListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(received_[0]);
  }

  // 0 when the child could not listen.
  quint16 port() const { return port_; }

  QByteArray received() {
    char buffer[4096];
    for (ssize_t got; (got = ::read(received_[0], buffer, sizeof buffer)) > 0;) receivedSoFar_.append(buffer, got);
    return receivedSoFar_;
  }

 private:
  // The child: only system calls from here on (the parent has threads).
  [[noreturn]] static void serve(const char* address, quint16 port, int portOut, int receivedOut) {
    const bool v6 = std::strchr(address, ':') != nullptr;
    ::setgroups(0, nullptr);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      ::inet_pton(AF_INET6, address, &in6->sin6_addr);
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      in4->sin_port = htons(port);
      ::inet_pton(AF_INET, address, &in4->sin_addr);
      length = sizeof *in4;
    }
    quint16 bound = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 && ::listen(fd, 16) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
      bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    [[maybe_unused]] auto written = ::write(portOut, &bound, sizeof bound);
    for (int connection; bound != 0 && (connection = ::accept(fd, nullptr, nullptr)) >= 0;) {
      written = ::write(receivedOut, "+", 1);
      char buffer[4096];
      for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;) written = ::write(receivedOut, buffer, got);
      ::close(connection);
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int received_[2] = {-1, -1};
  quint16 port_ = 0;
  QByteArray receivedSoFar_;
};

class ServiceListenerOwner : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    settings.store.writeText(settings_keys::kServiceSecret, kSecret);
    fake.setAcceptedSecret(kSecret);
  }

  // A client of the address, with the stored secret.
  std::unique_ptr<DesktopVpnService> client(const QString& baseUrl) {
    DesktopVpnServiceOptions o;
    o.baseUrl = baseUrl;
    o.resourcesDirectory = emptyResources.path();  // no binary: nothing is installed
    o.requestTimeout = 2s;
    o.startupDelay = 0ms;
    auto service = std::make_unique<DesktopVpnService>(settings.store, runner, o);
    service->useStoredSecret();
    return service;
  }

  // The failure of a request, or "none".
  template <typename T>
  std::string failureOf(QCoro::Task<T> task) {
    try {
      async::waitFor(std::move(task));
    } catch (const ServiceRequestError& e) {
      return e.code() + ": " + e.message();
    }
    return "none";
  }

  TempSettings settings;
  QTemporaryDir emptyResources;
  QProcessRunner runner;
  FakeTessarineService fake;
};

TEST_F(ServiceListenerOwner, AListenerOfAnotherUserGetsNothing) {
  struct Case {
    const char* listenOn;
    const char* clientHost;  // %1: the listener's port
  };
  const std::vector<Case> cases{
      {"127.0.0.1", "http://127.0.0.1:%1"},
      {"::1", "http://[::1]:%1"},
      {"0.0.0.0", "http://127.0.0.1:%1"},  // the wildcard takes 127.0.0.1 too
      {"::", "http://[::1]:%1"},
      {"::1", "http://localhost:%1"},  // "localhost" may go to either loopback address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listenOn) + " / " + c.clientHost);
    ForeignListener squatter(c.listenOn, 0);
    ASSERT_NE(squatter.port(), 0);
    const auto service = client(QString::fromLatin1(c.clientHost).arg(squatter.port()));

    const std::string status = failureOf(service->getStatus());
    EXPECT_NE(status.find("NETWORK_ERROR: Failed to communicate with service: the program listening on "), std::string::npos)
        << status;
    EXPECT_NE(status.find("is not the Tessarine service: its socket belongs to uid 65534"), std::string::npos) << status;
    EXPECT_EQ(failureOf(service->connect(QStringLiteral(R"({"pki":{"key":"PRIVATE KEY"}})"))).rfind("NETWORK_ERROR", 0), 0u);
    // The start-up check finds no service it may talk to (and, with no binary here, installs none).
    EXPECT_ANY_THROW(async::waitFor(service->initialize()));
    EXPECT_EQ(squatter.received(), QByteArray()) << "not even a connection";
  }
}

TEST_F(ServiceListenerOwner, TheServiceIsReachedOnItsOwnAddressWhateverListensBesideIt) {
  // The machine's service on 127.0.0.1, and another user on [::1] with the same port: the app's
  // address is 127.0.0.1, so only "localhost" could have led to the other one, and is refused.
  ForeignListener squatter("::1", fake.port());
  ASSERT_EQ(squatter.port(), fake.port());
  EXPECT_EQ(DesktopVpnServiceOptions{}.baseUrl, QStringLiteral("http://127.0.0.1:27475"));

  EXPECT_EQ(async::waitFor(client(fake.baseUrl())->getStatus()), QStringLiteral("disconnected"));
  EXPECT_EQ(fake.requests().back().secret, kSecret.toUtf8());

  const auto byName = client(QStringLiteral("http://localhost:%1").arg(fake.port()));
  EXPECT_NE(failureOf(byName->getStatus()).find("the program listening on [::1]:"), std::string::npos);
  EXPECT_EQ(squatter.received(), QByteArray());
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(ServiceListenerOwner, NothingListeningIsSaidSo) {
  const quint16 port = fake.port();
  fake.setReachable(false);
  EXPECT_EQ(failureOf(client(fake.baseUrl())->getStatus()),
            QStringLiteral("NETWORK_ERROR: Failed to communicate with service: nothing listens on 127.0.0.1:%1")
                .arg(port)
                .toStdString());
}

}  // namespace
