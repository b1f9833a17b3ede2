#pragma once

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "desktop/main.h"
#include "platform/linux/iputils_ping.h"
#include "platform/qt_nats_client.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"
#include "support/nats_fixture.h"
#include "support/ping_stand_in.h"

// The app as the program runs it: the app entry and its window, the home controller on the real
// service client against the fake background service, a real nats-server answering the device
// list (the responder's reply) and the stand-in ping program.
class AppInWindowFixture : public HomePageFixture {
 protected:
  ~AppInWindowFixture() override { stopApp(); }

  // Starts the app and waits until its start-up is done; null when its window did not come.
  QQuickWindow* startApp() {
    service = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
    TabTimings tabTimings;
    tabTimings.deviceList.fetch.port = nats.port();
    tabTimings.deviceList.tunnelPollPeriod = std::chrono::milliseconds(200);
    session = std::make_unique<app::Session>(
        app::Platform{facilities(mainWindow), mainWindow, ping, [] { return std::make_unique<QtNatsClient>(); }},
        timings, tabTimings);
    engine = std::make_unique<QQmlApplicationEngine>();
    EXPECT_TRUE(app::main({}, QStringLiteral("/opt/orlimo/orlimo-doduz"), *engine, *session));
    if (engine->rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(waitUntil([&] { return session->controller().startup()->isInitialized(); }, std::chrono::seconds(30)));
    return window;
  }
  // The service brings the tunnel up: it logs the handshake and reports "connected"; true once
  // the app shows it connected.
  bool tunnelComesUp() {
    fake.appendLogLine(QStringLiteral("time=\"%1\" level=info msg=\"Handshake message received\" vpnIp=127.0.0.1")
                           .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    fake.setStatus(QStringLiteral("connected"));
    return waitUntil(
        [&] {
          session->controller().connection()->refreshLogs();
          return session->controller().connection()->isConnected();
        },
        std::chrono::seconds(30));
  }
  void stopApp() {
    engine.reset();
    session.reset();
    service.reset();
  }

  NatsServer nats;
  DeviceListResponder responder{std::nullopt};
  PingStandIn pings;
  IputilsPingFactory ping{pings.command()};
  // The real window facility, on the window the app entry makes.
  QtWindowControl mainWindow;
  std::unique_ptr<app::Session> session;
  std::unique_ptr<QQmlApplicationEngine> engine;
};
