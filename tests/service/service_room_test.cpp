// Connections held open without a request, by the same user as the app or by another one, while
// the app asks the real service program every 250 ms: every request is answered.
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <iostream>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "service_fixture.h"

using namespace service_test;

namespace {

QString serviceProgram() {
  return testBinPath(QStringLiteral("data/assets/resources/tessarine-linux-") +
                     (QSysInfo::currentCpuArchitecture().contains(QStringLiteral("arm")) ? "arm64" : "amd64"));
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

// Keeps a number of connections to the port open and silent: whenever the service closes one,
// another takes its place at the next round.
class Hoarder : public QObject {
 public:
  Hoarder(quint16 port, int count) : port_(port), count_(count) {
    QObject::connect(&refill_, &QTimer::timeout, this, [this] { refill(); });
    refill_.start(50);
    refill();
  }
  int closedByService() const { return closed_; }

 private:
  void refill() {
    std::erase_if(sockets_, [this](const std::unique_ptr<QTcpSocket>& s) {
      const bool gone = s->state() == QAbstractSocket::UnconnectedState;
      closed_ += gone ? 1 : 0;
      return gone;
    });
    while (static_cast<int>(sockets_.size()) < count_) {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
      sockets_.push_back(std::move(socket));
    }
  }

  quint16 port_;
  int count_;
  QTimer refill_;
  std::vector<std::unique_ptr<QTcpSocket>> sockets_;
  int closed_ = 0;
};

// The same for another user of the machine (one round every 50 ms): a child process under that user's id, plain POSIX
// calls only (it is forked from a running test).
pid_t hoardAsUser(uid_t user, quint16 port, int count) {
  std::vector<pollfd> held(static_cast<size_t>(count), pollfd{-1, POLLIN, 0});
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) ::_exit(3);
  sockaddr_in service{};
  service.sin_family = AF_INET;
  service.sin_port = htons(port);
  service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    ::poll(held.data(), held.size(), 0);
    for (pollfd& entry : held) {
      if (entry.fd >= 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        ::close(entry.fd);
        entry.fd = -1;
      }
      if (entry.fd < 0) {
        entry.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(entry.fd, reinterpret_cast<sockaddr*>(&service), sizeof(service));
      }
      entry.revents = 0;
    }
    ::usleep(50'000);
  }
}

class ServiceRoomTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stateDir.isValid());
    // 500 connections on each side, in one process: more than the usual limit of 1024 files.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);

    const QString secret = ConfigService::getOrGenerateSecret(settings.store);
    ServiceState(stateDir.path()).setSecret(secret.toUtf8());
    service.setProgram(serviceProgram());
    service.setArguments({"run", "--state-dir", stateDir.path(), "--port", QString::number(port)});
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start();
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(stateDir.filePath("service.pid")); }, 20s));

    DesktopVpnServiceOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    options.requestTimeout = 20s;
    client = std::make_unique<DesktopVpnService>(settings.store, runner, options);
    client->useStoredSecret();
  }

  void TearDown() override {
    client.reset();
    service.terminate();
    if (!service.waitForFinished(10'000)) service.kill();
  }

  // Asks for the status every 250 ms, twelve times, each request waiting for its answer.
  void askAlongside() {
    std::vector<qint64> times;
    for (int i = 0; i < 12; ++i) {
      QElapsedTimer clock;
      clock.start();
      try {
        EXPECT_EQ(async::waitFor(client->getStatus()), QStringLiteral("disconnected")) << "request " << i;
      } catch (const std::exception& error) {
        ADD_FAILURE() << "request " << i << " was not answered: " << error.what();
      }
      times.push_back(clock.elapsed());
      spinFor(250ms);
    }
    std::sort(times.begin(), times.end());
    std::cout << "answer times: median " << times[times.size() / 2] << " ms, slowest " << times.back() << " ms\n";
  }

  quint16 port = freePort();
  QTemporaryDir stateDir;
  TempSettings settings;
  QProcessRunner runner;
  QProcess service;
  std::unique_ptr<DesktopVpnService> client;
};

TEST_F(ServiceRoomTest, ConnectionsHeldByTheAppsOwnUserDoNotStarveIt) {
  for (const int held : {32, 500}) {
    SCOPED_TRACE(held);
    Hoarder hoarder(port, held);
    spinFor(300ms);  // the connections are in
    askAlongside();
    if (held > 64) {
      EXPECT_GT(hoarder.closedByService(), 0) << "past its share, the hoarder's oldest make room";
    }
  }
}

TEST_F(ServiceRoomTest, ConnectionsHeldByAnotherUserDoNotStarveTheApp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const int held : {32, 500}) {
    SCOPED_TRACE(held);
    const pid_t hoarder = hoardAsUser(65534, port, held);
    ASSERT_GT(hoarder, 0);
    spinFor(300ms);
    askAlongside();
    ::kill(hoarder, SIGKILL);
    ::waitpid(hoarder, nullptr, 0);
  }
}

}  // namespace
