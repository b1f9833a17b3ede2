#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A loopback HTTP server that answers every request with the one reply set last, exactly as
// given: the stand-in for the background service when its replies are fuzzed. Connections are
// kept open, as the app's network manager keeps them.
class ReplyServer : public QObject {
 public:
  ReplyServer();

  QUrl baseUrl() const;
  // Status, Content-Type (none when empty; line breaks are dropped) and body of the next replies.
  void setReply(int status, const QByteArray& contentType, const QByteArray& body);

 private:
  void onConnection();
  // Answers each complete request (head, then Content-Length bytes) at the start of received.
  void answerRequests(QTcpSocket* socket, QByteArray& received);

  QTcpServer server_;
  QByteArray reply_;
};
