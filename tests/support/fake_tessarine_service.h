#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "document/document.h"

class QHttpServerResponder;
class QTimer;

// One request as the fake background service received it.
struct FakeServiceRequest {
  QString method;                   // "GET", "POST", ...
  QString path;                     // with the query, as the client sent it
  std::optional<QByteArray> secret;  // the x-secret header; none when absent
  QByteArray contentType;           // empty when absent
  QByteArray body;
};

// The background service's HTTP API on a free loopback port, with state that a test sets and
// reads. It answers as the real service does, field for field and word for word, refusals
// included (service_contract_test holds both to one table of requests). Since the app never
// sends a request that the service refuses for its form (path, method or body), such a request
// also fails the running test, unless a test asks for those refusals.
class FakeTessarineService : public QAbstractHttpServer {
  Q_OBJECT

 public:
  // What every request gets instead of the normal answer.
  enum class Behaviour {
    normal,
    rejectSecret,         // 401 {"message":"Unauthorized: missing or wrong secret"}, whatever the secret
    nonJsonOk,            // 200 with a body that is not JSON
    errorWithoutMessage,  // 500 {"error":"..."}
    neverAnswer,          // keeps the connection open and says nothing
    trickle,              // 200 whose body arrives one byte at a time, far too slowly
    endlessBody,          // 200 without a length, whose body comes as fast as it is read, without end
    oversizedBody,        // 200 announcing a body of 64 GiB, then sending it as fast as it is read
    echoSecret,           // the normal answers, with the received x-secret in every text and as a key
  };

  explicit FakeTessarineService(QString acceptedSecret = {});
  ~FakeTessarineService() override;

  // "http://127.0.0.1:<port>"
  QString baseUrl() const;
  quint16 port() const { return port_; }

  void setAcceptedSecret(QString secret) { acceptedSecret_ = std::move(secret); }
  void setBehaviour(Behaviour behaviour) { behaviour_ = behaviour; }
  // Requests that the app never sends are answered with the service's refusal, and no longer
  // fail the running test.
  void allowUnexpectedRequests() { unexpectedRequestsFail_ = false; }
  // Unreachable: nothing listens on the port any more (connections are refused); reachable
  // again: listens on the same port.
  void setReachable(bool reachable);

  // The state behind the normal answers.
  void setStatus(QString status) { status_ = std::move(status); }
  QString status() const { return status_; }
  void appendLogLine(const QString& line) {
    logLines_.append(line);
    if (logLineLimit_ > 0 && logLines_.size() > logLineLimit_) logLines_.remove(0, logLines_.size() - logLineLimit_);
  }
  // The log keeps only its last `limit` lines, as a service's bounded log does (0: no limit).
  void setLogLineLimit(qsizetype limit) { logLineLimit_ = limit; }
  void clearLog() { logLines_.clear(); }
  void setTunnels(Document table) { tunnels_ = std::move(table); }
  void setAutoConnect(bool enabled) { autoConnect_ = enabled; }
  bool autoConnect() const { return autoConnect_; }
  void setVersion(QString text) { version_ = std::move(text); }
  // The configuration text of the last POST /start.
  QString lastConfig() const { return lastConfig_; }

  // A fixed reply for one path (query included) in place of the normal answer.
  void setReply(const QString& path, int status, const QByteArray& body,
                const QByteArray& contentType = QByteArrayLiteral("application/json"));
  void setReply(const QString& path, int status, const Document& body);

  // The next request for `path` (query included) is handled at once, its effects and reply as
  // usual, but the reply is held back until release(path): a reply that arrives late.
  void holdNext(const QString& path) { holdPaths_.append(path); }
  // Sends the oldest held reply for `path`; gives whether there was one.
  bool release(const QString& path);
  int heldCount(const QString& path) const;

  const std::vector<FakeServiceRequest>& requests() const { return requests_; }
  // The paths of the requests received, in order.
  QStringList requestPaths() const;
  // TCP connections accepted so far (a client that keeps its connection open makes one).
  int connectionCount() const { return connections_; }
  int requestCount(const QString& path) const;
  void clearRequests() { requests_.clear(); }

 signals:
  void requestReceived(const QString& path);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json");
  };
  Reply normalReply(const FakeServiceRequest& request);
  Reply postStart(const FakeServiceRequest& request);
  Reply postConfig(const FakeServiceRequest& request);
  // The service's refusal of a request, which the app never sends.
  Reply refuse(const FakeServiceRequest& request, int status, const QString& message);
  void trickle(QHttpServerResponder&& responder);
  void flood(QHttpServerResponder&& responder, bool announceLength);
  static Reply withEchoedSecret(Reply reply, const QByteArray& secret);

  quint16 port_ = 0;
  QString acceptedSecret_;
  Behaviour behaviour_ = Behaviour::normal;
  bool unexpectedRequestsFail_ = true;
  QString status_ = QStringLiteral("disconnected");
  QStringList logLines_;
  qsizetype logLineLimit_ = 0;
  Document tunnels_ = Document::parse(R"({"tunnels":[]})");
  bool autoConnect_ = false;
  QString version_ = QStringLiteral("12");  // the service's own version number, as it ships
  QString lastConfig_;
  QMap<QString, Reply> fixedReplies_;
  std::vector<FakeServiceRequest> requests_;
  // Answers that are never given, or given slowly, live as long as the fake.
  std::vector<std::unique_ptr<QHttpServerResponder>> heldResponders_;
  std::vector<std::unique_ptr<QTimer>> trickleTimers_;
  int connections_ = 0;
  QStringList holdPaths_;
  struct HeldReply {
    QString path;
    std::unique_ptr<QHttpServerResponder> responder;
    Reply reply;
  };
  std::vector<HeldReply> heldReplies_;
};
