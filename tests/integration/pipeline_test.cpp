// The whole connect pipeline with the system resolver and a real Nebula node, and orlimoctl's
// process and probe commands.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "errors.h"
#include "platform/system_host_resolver.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/log_lines.h"
#include "support/nebula_node.h"
#include "support/temp_settings.h"
#include "support/udp_responder.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

// Exit code -1 stands for a crash; output is kept untrimmed so tests can count newlines.
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs orlimoctl while this process's event loop keeps serving the responders it probes.
CliRun orlimoctl(const QString& settingsDir, const QStringList& args) {
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(60s, &loop, &QEventLoop::quit);
  process.start(testBinPath(QStringLiteral("orlimoctl")), QStringList{"--settings-dir", settingsDir} + args);
  // The loop runs only if the process started, so a failed start does not wait out the 60 s timer.
  if (process.state() != QProcess::NotRunning) loop.exec();
  // If the timer ended the loop, the process is killed and the test is marked failed, but whatever
  // output exists is still returned.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "orlimoctl did not finish";
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

// A stored mesh: a lighthouse reachable by name (localhost) at a real Nebula node, and a relay
// whose only destination stays silent.
struct Mesh {
  Mesh() {
    const Document doc{{"pki", {{"ca", "ca-text"}}},
                       {"static_host_map", {{"10.42.0.1", {"localhost:" + std::to_string(node.port())}},
                                            {"10.42.0.2", {silent.destination().toStdString()}}}},
                       {"lighthouse", {{"am_lighthouse", false}, {"hosts", {"10.42.0.2", "10.42.0.1"}}}},
                       {"relay", {{"am_relay", false}, {"relays", {"10.42.0.2"}}}},
                       {"tsrn_ip_range", "10.42.0.0/16"},
                       {"tsrn_lighthouse_names", {"lh1"}}};
    ConfigService::saveConfig(settings.store, QString::fromStdString(doc.dump()));
    AllowedDevices allowed;
    allowed["laptop"] = true;
    ConfigService::saveAllowedDevices(settings.store, allowed);
    settings.store.writeBool(settings_keys::kUseRelays, false);
    // The saved text as stored, kept to show that processing never writes back into the settings.
    stored = *ConfigService::loadSavedConfig(settings.store);
  }

  // What the pipeline must make of the stored document (with an exit node of 10.42.0.9).
  void expectProcessed(const Document& out) const {
    EXPECT_EQ(out["tsrn_config_via_ip"], "10.42.0.9");
    EXPECT_EQ(out["tsrn_dns_addresses"], "10.42.0.1,10.42.0.2");
    EXPECT_EQ(out["firewall"]["inbound"].size(), 3u);
    EXPECT_EQ(out["firewall"]["inbound"][2]["host"], "laptop");
    EXPECT_EQ(out["relay"].dump(), R"({"am_relay":false,"relays":[],"use_relays":false})");
    EXPECT_EQ(out["static_host_map"].dump(), Document({{"10.42.0.1", {"127.0.0.1:" + std::to_string(node.port())}}}).dump());
    EXPECT_EQ(out["lighthouse"]["hosts"], Document{"10.42.0.1"});
    EXPECT_EQ(out["tsrn_static_host_hostnames"].dump(), Document({{"10.42.0.1", {"localhost:" + std::to_string(node.port())}}}).dump());
  }

  NebulaNode node;
  UdpResponder silent{UdpResponder::silent()};
  TempSettings settings;
  QString stored;
};

}  // namespace

TEST(Pipeline, AdaptsTheStoredDocumentForAConnect) {
  Mesh mesh;
  SystemHostResolver resolver;
  LogLines log;
  config_manip::ProcessingSettings settings;
  // A short try limit keeps the probes of the silent relay from slowing the test; the node answers
  // well within it.
  settings.probe.tryLimit = 250ms;
  const QString out = async::waitFor(config_manip::applyAllConfigProcessing(mesh.settings.store, resolver, settings, mesh.stored,
                                                                            QStringLiteral("10.42.0.9"), log.callback()));
  mesh.expectProcessed(Document::parse(out.toStdString()));
  // With no cached device list, DNS addresses come from the lighthouse list.
  EXPECT_TRUE(log.has("No cached device list, bootstrapping DNS from lighthouses: 10.42.0.1,10.42.0.2")) << log.lines.join('\n').toStdString();
  EXPECT_TRUE(log.has("DNS Resolved localhost to 127.0.0.1"));
  // The stored document is the pipeline's input, never its output.
  EXPECT_EQ(ConfigService::loadSavedConfig(mesh.settings.store), mesh.stored);
}

// A stored document that is no JSON object would pass every step untouched and reach the
// service without the user's firewall choices: the pipeline refuses it before any step.
TEST(Pipeline, RefusesADocumentThatIsNoJsonObject) {
  TempSettings settings;
  SystemHostResolver resolver;
  // Broken JSON, truncated JSON, an array and a bare number each have to be refused.
  for (const QString& stored : {QStringLiteral("{oops"), QStringLiteral("{\"a\":"), QStringLiteral("[1,2]"), QStringLiteral("7")}) {
    SCOPED_TRACE(stored.toStdString());
    LogLines log;
    try {
      // No exit node and default settings; reaching the next line means the document was processed
      // when it should have been refused.
      async::waitFor(config_manip::applyAllConfigProcessing(settings.store, resolver, {}, stored, std::nullopt, log.callback()));
      ADD_FAILURE() << "processed";
    } catch (const ConfigFormatError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The stored configuration cannot be used (")) << e.what();
    }
    // An empty log shows the refusal came before any processing step ran.
    EXPECT_TRUE(log.lines.isEmpty());
  }
}

TEST(OrlimoctlProcess, RefusesAnUnusableStoredDocumentWithOneLine) {
  TempSettings settings;
  // Only the unusable shapes are stored here; the CLI must refuse them with exit 1, no output, and
  // a single line of error.
  for (const char* stored : {"{\"a\":", "[1,2]"}) {
    SCOPED_TRACE(stored);
    ConfigService::updateConfigDirectly(settings.store, QString::fromUtf8(stored));
    const CliRun run = orlimoctl(settings.path(), {"process"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith("orlimoctl: The stored configuration cannot be used (")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
  }
}

// The processed document never admits more than the lighthouses and the allowed devices: not
// with a malformed lighthouse list (the imported "any" rule used to survive), not with a device
// named "any".
TEST(OrlimoctlProcess, TheFirewallNeverFailsOpen) {
  TempSettings settings;
  // The lighthouse names are given as a string instead of a list, and "any" is also allowed as a
  // device name, to test both failure paths.
  ConfigService::saveConfig(settings.store, "pki: {ca: x}\ntsrn_lighthouse_names: lh1\n");  // text, not a list
  AllowedDevices allowed;
  allowed["laptop"] = true;
  allowed["any"] = true;
  ConfigService::saveAllowedDevices(settings.store, allowed);
  const CliRun run = orlimoctl(settings.path(), {"process"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const Document out = Document::parse(run.out.toStdString());
  // Only the ICMP rule and the laptop rule remain; the string of lighthouse names and the "any"
  // device each add nothing, and unmatched traffic is dropped.
  EXPECT_EQ(out["firewall"]["inbound"].dump(),
            R"([{"port":"any","proto":"icmp","host":"any"},{"port":"any","proto":"any","host":"laptop"}])");
  EXPECT_EQ(out["firewall"]["inbound_action"], "drop");
  EXPECT_TRUE(run.err.contains("Error applying firewall rules: tsrn_lighthouse_names is string, not a list of names; skipped\n"));
  EXPECT_TRUE(run.err.contains("Error applying firewall rules: the name \"any\" is a firewall keyword, not a device; no rule written for it\n"));
  // The count is 1 because laptop is counted while "any" is skipped.
  EXPECT_TRUE(run.err.contains("Updated firewall rules: 1 devices allowed\n"));
}

TEST(OrlimoctlProcess, PrintsTheProcessedDocumentAndLogsOnStandardError) {
  Mesh mesh;
  // The exit node comes from the settings here; the second run overrides it on the command line.
  mesh.settings.store.writeText(settings_keys::kSelectedExitNode, QStringLiteral("10.42.0.9"));
  const CliRun run = orlimoctl(mesh.settings.path(), {"process"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString line = run.out.trimmed();
  EXPECT_FALSE(line.contains('\n'));
  mesh.expectProcessed(Document::parse(line.toStdString()));
  EXPECT_TRUE(run.err.contains("Applying exit node configuration: 10.42.0.9\n"));
  EXPECT_TRUE(run.err.contains("Static host validation completed: 1 Nebula IP(s) with reachable hosts, 1 completely unreachable\n"));

  // "none" overrides the stored exit node for this run only, so the output has no
  // tsrn_config_via_ip.
  const CliRun none = orlimoctl(mesh.settings.path(), {"process", "--exit-node", "none"});
  ASSERT_EQ(none.exitCode, 0) << none.err.toStdString();
  EXPECT_FALSE(Document::parse(none.out.toStdString()).contains("tsrn_config_via_ip"));
  EXPECT_EQ(ConfigService::loadSavedConfig(mesh.settings.store), mesh.stored);

  // A value that is neither an IP address nor "none" is wrong usage.
  EXPECT_EQ(orlimoctl(mesh.settings.path(), {"process", "--exit-node", "nowhere"}).exitCode, 2);
  TempSettings empty;
  const CliRun nothing = orlimoctl(empty.path(), {"process"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, QStringLiteral("orlimoctl: No configuration imported\n"));
}

TEST(OrlimoctlProbe, TellsReachableFromUnreachable) {
  NebulaNode node;
  UdpResponder silent(UdpResponder::silent());
  TempSettings settings;
  const CliRun up = orlimoctl(settings.path(), {"probe", node.destination()});
  EXPECT_EQ(up.exitCode, 0) << up.err.toStdString();
  EXPECT_EQ(up.out, QStringLiteral("reachable\n"));

  const CliRun down = orlimoctl(settings.path(), {"probe", silent.destination()});
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_EQ(down.out, QStringLiteral("unreachable\n"));
  EXPECT_EQ(down.err.count('\n'), 1);
  // The silent responder received three packets, so a destination is reported unreachable only
  // after three tries.
  EXPECT_EQ(silent.received(), 3);

  // A non-numeric port, a port above 65535 and an empty destination are all wrong usage.
  for (const char* bad : {"127.0.0.1:port", "127.0.0.1:70000", ""}) {
    EXPECT_EQ(orlimoctl(settings.path(), {"probe", bad}).exitCode, 2) << bad;
  }
}
