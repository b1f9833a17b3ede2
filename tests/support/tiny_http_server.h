#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

// A minimal HTTP/1.1 server on a free loopback port that answers every request with one
// configured reply, or misbehaves as a slow or silent server would.
class TinyHttpServer : public QObject {
  Q_OBJECT
 public:
  enum class Mode {
    Respond,  // the whole reply at once
    Silent,   // reads the request, never answers
    Trickle,  // answers with the headers, then one body byte every trickleIntervalMs
    Endless,  // answers with the headers, then a body without length and without end, as fast as it is read
  };
  struct Reply {
    int status = 200;
    QByteArray body;
    Mode mode = Mode::Respond;
    int trickleIntervalMs = 100;
  };

  TinyHttpServer();
  void setReply(Reply reply) { reply_ = std::move(reply); }
  // http://127.0.0.1:<port>
  QString baseUrl() const;
  // The request paths received so far, in order.
  const QStringList& requestedPaths() const { return paths_; }

 private:
  void onConnection();
  void answer(QTcpSocket* socket);

  QTcpServer server_;
  Reply reply_;
  QStringList paths_;
};
