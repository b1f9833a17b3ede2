/*
 * Checks the update check against a local HTTP server: the running version comes from a
 * version.txt in a temporary asset folder, the published one from the server's reply body, and
 * checkForUpdate gives the published text only when it is newer. The captured console shows which
 * failures are reported: a version that does not parse gives an "Error checking for updates:"
 * line, while refused connections, bad status codes, empty, silent, slow or oversized replies give
 * nothing and no error line. Further tests cover getCurrentVersion, compareVersions on its own,
 * and the server address read from the settings and turned into the version file's URL.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "services/settings_keys.h"
#include "services/version_service.h"
#include "support/console_capture.h"
#include "support/temp_settings.h"
#include "support/tiny_http_server.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;

// An asset folder with the given version.txt, or none at all.
class Assets {
 public:
  // With no version the folder stays empty, so the service must fall back to its default; a short
  // write throws so that no case runs against a partial file.
  explicit Assets(std::optional<QByteArray> version) {
    if (!version) return;
    QFile file(QDir(dir.path()).filePath("version.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(*version) != version->size()) throw std::runtime_error("cannot write version.txt");
  }
  QString path() const { return dir.path(); }

 private:
  // Removed with the Assets object, so each case of a loop starts from a fresh folder.
  QTemporaryDir dir;
};

struct CheckResult {
  std::optional<QString> newer;
  QStringList console;
};

// The capture starts before the check, so it records everything the check prints until waitFor
// returns; the 5 s default limit covers the whole request.
CheckResult check(const QString& assetsDirectory, const QString& server, std::chrono::milliseconds timeout = 5s) {
  ConsoleCapture capture;
  CheckResult result;
  result.newer = async::waitFor(VersionService::checkForUpdate({assetsDirectory, server, timeout}));
  result.console = capture.lines();
  return result;
}

// Matches on the prefix alone, so any error text counts.
bool hasErrorLine(const QStringList& console) {
  return std::any_of(console.begin(), console.end(),
                     [](const QString& line) { return line.startsWith("Error checking for updates: "); });
}

// For example, "1.10.0" against "1.9.9" compares 10 with 9 as numbers and finds the published one
// older, though text order would call it newer; the returned newer text is trimmed but keeps a
// "+build" suffix.
TEST(VersionServiceCheck, ComparesRunningWithPublishedVersion) {
  struct Case {
    const char* name;
    std::optional<QByteArray> running;  // none: no version asset
    QByteArray published;
    std::optional<QString> newer;
    QString error;  // the console's error line, when there is one
  } cases[] = {
      {"suffix dropped, versions equal", "1.2.3-beta", "1.2.3", std::nullopt, ""},
      {"missing patch counts as 0", "1.2", "1.2.1", "1.2.1", ""},
      {"numbers, not text order", "1.10.0", "1.9.9", std::nullopt, ""},
      {"numbers, not text order, newer", "1.9.9", "1.10.0", "1.10.0", ""},
      {"white space and build suffix", " 1.2.3\n", "\n 1.2.4+build.7 \r\n", "1.2.4+build.7", ""},
      {"single number", "2", "2.0.1", "2.0.1", ""},
      {"older published version", "3.0.0", "2.9", std::nullopt, ""},
      {"missing asset runs as 0.0.0", std::nullopt, "0.0.1", "0.0.1", ""},
      {"leading letter", "1.2.3", "v1.3.0", std::nullopt, "Invalid version format: v1.3.0"},
      {"four parts", "1.2.3", "1.2.3.4", std::nullopt, "Invalid version format: 1.2.3.4"},
      {"empty part", "1.2.3", "1..3", std::nullopt, "Invalid version format: 1..3"},
      {"broken running version", "one", "1.0.0", std::nullopt, "Invalid version format: one"},
      // Numbers of any size, without overflow.
      {"beyond 32 bits", "2147483647.0.0", "2147483648.0.0", "2147483648.0.0", ""},
      {"beyond 64 bits", "1.2.3", "99999999999999999999.0.0", "99999999999999999999.0.0", ""},
      {"huge, equal", "99999999999999999999.1.0", "99999999999999999999.1", std::nullopt, ""},
      {"huge patch, older", "1.0.18446744073709551616", "1.0.18446744073709551615", std::nullopt, ""},
      {"leading zeros", "1.010.0", "1.9.0", std::nullopt, ""},
  };
  // One server serves every case; setReply changes its reply before each check.
  TinyHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assets assets(c.running);
    server.setReply({200, c.published});
    const CheckResult result = check(assets.path(), server.baseUrl());
    EXPECT_EQ(result.newer, c.newer);
    // value(0) gives an empty string on an empty console, so the expectation fails instead of
    // reading out of range.
    EXPECT_EQ(result.console.value(0), "Checking for updates...");
    if (c.error.isEmpty()) {
      EXPECT_FALSE(hasErrorLine(result.console)) << result.console.join('\n').toStdString();
    } else {
      EXPECT_TRUE(result.console.contains("Error checking for updates: " + c.error)) << result.console.join('\n').toStdString();
    }
  }
  // Every case asks for the same fixed file under the server's root.
  EXPECT_EQ(server.requestedPaths().value(0), "/app-version.txt");
}

TEST(VersionServiceCheck, UnusableAnswersReportNothing) {
  struct Case {
    const char* name;
    TinyHttpServer::Reply reply;
  } cases[] = {
      {"not found", {404, "9.9.9"}},
      {"server error", {500, "9.9.9"}},
      {"empty body", {200, ""}},
      {"blank body", {200, " \r\n\t"}},
      {"no answer at all", {200, "9.9.9", TinyHttpServer::Mode::Silent}},
      // Bytes keep coming, so only a limit on the whole request ends it.
      {"answer slower than the limit", {200, "9.9.9", TinyHttpServer::Mode::Trickle, 120}},
  };
  Assets assets(QByteArray("1.0.0"));
  TinyHttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setReply(c.reply);
    // A 300 ms limit ends the silent and the trickling replies quickly; none of them may yield a
    // version or an error line.
    const CheckResult result = check(assets.path(), server.baseUrl(), 300ms);
    EXPECT_EQ(result.newer, std::nullopt);
    EXPECT_FALSE(hasErrorLine(result.console)) << result.console.join('\n').toStdString();
  }
}

TEST(VersionServiceCheck, AnEndlessVersionFileIsCutOffAtItsCap) {
  Assets assets(QByteArray("1.0.0"));
  TinyHttpServer server;
  // The body of "9" never ends, so only the cap on its size can end the request; the cut-off reply
  // gives no version and no error line.
  server.setReply({200, "9", TinyHttpServer::Mode::Endless});
  // The time limit is far away: only the size can end the request.
  const CheckResult result = check(assets.path(), server.baseUrl(), std::chrono::hours(1));
  EXPECT_EQ(result.newer, std::nullopt);
  EXPECT_FALSE(hasErrorLine(result.console)) << result.console.join('\n').toStdString();
}

TEST(VersionServiceCheck, SlowButCompleteAnswerWithinTheLimitCounts) {
  Assets assets(QByteArray("1.0.0"));
  TinyHttpServer server;
  // The same trickle as above, but done within the default 5 s limit, so its full body is read and
  // compared.
  server.setReply({200, "1.1.0", TinyHttpServer::Mode::Trickle, 20});
  EXPECT_EQ(check(assets.path(), server.baseUrl()).newer, "1.1.0");
}

TEST(VersionServiceCheck, UnreachableOrMisconfiguredServer) {
  Assets assets(QByteArray("1.0.0"));
  QTcpServer closed;
  // Listening and then closing leaves a loopback port with nothing behind it, so the connection is
  // refused at once.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  CheckResult result = check(assets.path(), refused);
  EXPECT_EQ(result.newer, std::nullopt);
  EXPECT_FALSE(hasErrorLine(result.console));

  // A server address that is not https is refused outright, and said so.
  result = check(assets.path(), "http://example.org");
  EXPECT_EQ(result.newer, std::nullopt);
  EXPECT_TRUE(hasErrorLine(result.console));
}

TEST(VersionServiceVersions, CurrentVersionFromTheAsset) {
  Assets present(QByteArray("  0.1.0\n"));
  Assets missing(std::nullopt);
  // Blanks and the newline around the asset's text are trimmed; a missing asset reads as "0.0.0".
  EXPECT_EQ(async::waitFor(VersionService::getCurrentVersion(present.path())), "0.1.0");
  EXPECT_EQ(async::waitFor(VersionService::getCurrentVersion(missing.path())), "0.0.0");
  // The asset that ships with the app is a version.
  EXPECT_NO_THROW(VersionService::compareVersions(
      async::waitFor(VersionService::getCurrentVersion(testBinPath("data/assets"))), "0.0.0"));
}

TEST(VersionServiceVersions, CompareFailsWithTheTextAsGiven) {
  // Returns -1, 0 or 1; a suffix after the numbers is dropped, a missing part counts as 0 and
  // leading zeros do not matter, so "007.0.00" equals "7". Invalid text throws
  // std::invalid_argument whose message repeats the text untrimmed, as with " v1 ".
  EXPECT_EQ(VersionService::compareVersions("1.2.3", "1.2.3-rc.1"), 0);
  EXPECT_EQ(VersionService::compareVersions("1.2", "1.2.0 beta"), 0);
  EXPECT_EQ(VersionService::compareVersions("2.0.0", "10.0.0"), -1);
  EXPECT_EQ(VersionService::compareVersions("1.0.10", "1.0.9"), 1);
  EXPECT_EQ(VersionService::compareVersions("99999999999999999999.0.0", "99999999999999999998.9.9"), 1);
  EXPECT_EQ(VersionService::compareVersions("007.0.00", "7"), 0);
  for (const QString text : {" v1 ", "1.-2", "", "1.2.x", "+1.0.0", "1.0.0x"}) {
    try {
      VersionService::compareVersions("1.0.0", text);
      ADD_FAILURE() << "accepted " << text.toStdString();
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "Invalid version format: " + text);
    }
  }
}

TEST(VersionServiceServer, AddressFromTheSettings) {
  TempSettings settings;
  // Unset gives the built-in address; a text value is trimmed; a boolean stored under the key also
  // falls back to the built-in address.
  EXPECT_EQ(VersionService::updateServer(settings.store), "https://orlimo.cloud");
  settings.store.writeText(settings_keys::kUpdateServer, " https://updates.example.org:8443 ");
  EXPECT_EQ(VersionService::updateServer(settings.store), "https://updates.example.org:8443");
  settings.store.writeBool(settings_keys::kUpdateServer, true);
  EXPECT_EQ(VersionService::updateServer(settings.store), "https://orlimo.cloud");

  // versionFileUrl keeps scheme, host and port and replaces path, query and fragment; the shown
  // cases accept http for the IPv6 loopback but reject it for a named host, and reject other
  // schemes, a missing host, a missing scheme and empty text.
  EXPECT_EQ(VersionService::versionFileUrl("https://updates.example.org:8443/some/path?q=1#f").toString(),
            "https://updates.example.org:8443/app-version.txt");
  EXPECT_EQ(VersionService::versionFileUrl("http://[::1]:8080").toString(), "http://[::1]:8080/app-version.txt");
  for (const char* bad : {"http://example.org", "ftp://example.org", "https://", "example.org", ""}) {
    EXPECT_THROW(VersionService::versionFileUrl(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
