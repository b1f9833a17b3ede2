#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "async/wait_for.h"
#include "platform/linux/iputils_ping.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "support/fake_tessarine_service.h"
#include "support/home_page_fixture.h"
#include "support/nats_fixture.h"
#include "support/ping_stand_in.h"
#include "support/temp_settings.h"

// The live peers of the Devices tab's list: a real nats-server playing the lighthouse (its answer
// set with responder.setReply), the fake background service and its tunnel table, the stand-in
// ping program, and the settings store.
class DeviceListPeers : public testing::Test {
 protected:
  // Starts the responder and the service's client.
  void startPeers() {
    ASSERT_TRUE(nats.isRunning()) << nats.error().toStdString();
    async::waitFor(responder.start(nats.url()));
    serviceOptions.baseUrl = fake.baseUrl();
    vpn = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
  }

  TempSettings settings;
  NatsServer nats;
  DeviceListResponder responder{std::nullopt};
  FakeTessarineService fake;
  QProcessRunner runner;
  DesktopVpnServiceOptions serviceOptions;
  std::unique_ptr<DesktopVpnService> vpn;
  PingStandIn pings;
  IputilsPingFactory pingFactory{pings.command()};
  FakeClipboard clipboard;
};
