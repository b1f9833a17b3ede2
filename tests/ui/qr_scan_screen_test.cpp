// The QR scan page pushed over the home page, on an X server of the test's own: the page filming
// pictures of real codes (a frame source the test drives), the page without a camera (none exists
// here), the page's one result, and a resync through the page into the stored document.
// Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>

#include "desktop/qr_scan/camera/qr_scan_page_state.h"
#include "desktop/qr_scan/qr_scan_pages.h"
#include "desktop/qr_scan/camera/barcode_scanner.h"
#include "desktop/qr_scan/camera/camera_frame_source.h"
#include "services/config_service.h"
#include "support/code_images.h"
#include "support/event_wait.h"
#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/home_page_fixture.h"
#include "support/image_camera.h"
#include "support/qml_screen.h"
#include "support/qt_printing.h"

using namespace std::chrono_literals;

// Generous: pages slide in and out, and frames are decoded, on a loaded machine.
constexpr std::chrono::milliseconds kLong = 60s;

namespace {

const QString kNewDocument = QStringLiteral(
    "pki:\n"
    "  cert: NEW-CERT\n"
    "lighthouse:\n"
    "  hosts: [\"10.42.0.9\"]\n"
    "static_host_map:\n"
    "  \"10.42.0.9\": [\"new-lighthouse.example.net:4242\"]\n"
    "relay:\n"
    "  relays: [\"10.42.0.9\"]\n"
    "tsrn_ip_range: 10.42.0.0/16\n"
    "tsrn_device_name: someone-else\n");

// Builds 64 bytes where byte i is (i * 37) & 0xFF; for example, i = 7 gives 259 & 255 = 3. This
// content is filmed to show that decoded frames without text are never handed back.
QByteArray binaryContent() {
  QByteArray bytes;
  for (int i = 0; i < 64; ++i) bytes.append(static_cast<char>((i * 37) & 0xFF));
  return bytes;
}

// What one scan of the navigator handed back.
struct ScanOutcome {
  // Set once scan() returns or throws, so the other two fields are final when this is true.
  bool done = false;
  // Left empty when the user leaves the page without a result.
  std::optional<QString> text;
  QString error;
};

// Stores either scan()'s result or the exception's message, then marks the outcome done. The
// caller must keep the returned task alive until done is true, so the tests hold it in a local
// named scan.
QCoro::Task<void> collect(QrScanNavigator* navigator, ScanOutcome* outcome) {
  try {
    outcome->text = co_await navigator->scan();
  } catch (const std::exception& e) {
    outcome->error = QString::fromUtf8(e.what());
  }
  outcome->done = true;
}

QrScanPageState* pageState(QmlScreen& screen) {
  QQuickItem* page = screen.find("qrScanPage");
  // Returns nullptr when the page is not shown or its "scan" property is not a QrScanPageState.
  return page ? qobject_cast<QrScanPageState*>(page->property("scan").value<QObject*>()) : nullptr;
}

}  // namespace

class QrScanScreen : public testing::Test {
 protected:
  QrScanScreen() { controller.startup.isInitialized = true; }
  // Tests install a QrScanPages that lives on their stack, so clearing it here keeps the next test
  // from reaching a destroyed object.
  ~QrScanScreen() override { QrScanPages::install(nullptr); }

  // Opens the page over the home page through `pages` (installed before the screen was loaded).
  QCoro::Task<void> open(QrScanPages& pages, QmlScreen& screen) {
    // Starting the scan is what pushes the page, and its result goes into the fixture's outcome.
    QCoro::Task<void> scan = collect(&pages, &outcome);
    EXPECT_TRUE(waitUntil([&] { return screen.shows("qrScanPage"); }, kLong));
    screen.settle();  // the push transition
    // The task is returned so the test keeps the pending scan alive.
    return scan;
  }

  FakeHomeController controller;
  ScanOutcome outcome;
};

TEST_F(QrScanScreen, WithoutACameraTheAreaShowsTheErrorUntilTheUserGoesBack) {
  // No camera exists on the test machine, so this frame source leads the page to its camera error.
  QrScanPages pages([] { return std::make_unique<CameraFrameSource>(); });
  QrScanPages::install(&pages);
  QmlScreen screen(&controller);
  QCoro::Task<void> scan = open(pages, screen);

  ASSERT_TRUE(waitUntil([&] { return screen.shows("qrCameraError"); }, kLong));
  EXPECT_FALSE(screen.find("qrCameraErrorText")->property("text").toString().isEmpty());
  // The home page stops showing only after the push transition has ended.
  EXPECT_TRUE(waitUntil([&] { return !screen.shows("homePage"); }, kLong));  // once the push has ended
  // The title bar, buttons, aiming frame and instruction card all stay on screen alongside the
  // error.
  for (const char* name : {"qrBackButton", "qrTitleScan", "qrTitleCode", "qrTorchButton", "qrSwitchCameraButton",
                           "qrAimingFrame", "qrInstructionCard", "qrInstructionTitle", "qrInstructionText"}) {
    EXPECT_TRUE(screen.shows(name)) << name;
  }
  EXPECT_EQ(screen.find("qrTitleCode")->property("text").toString(), "QR Code");
  EXPECT_EQ(screen.find("qrTorchButton")->property("toolTipText").toString(), "Toggle Flash");
  EXPECT_EQ(screen.find("qrSwitchCameraButton")->property("toolTipText").toString(), "Switch Camera");
  EXPECT_EQ(screen.find("qrInstructionTitle")->property("text").toString(), "Scan QR Code");
  EXPECT_EQ(screen.find("qrInstructionText")->property("text").toString(),
            "Point the camera at a VPN configuration QR code to import your settings");

  // Three quarters of the free height are the camera's; the aiming frame sits 40 inside it.
  const QRectF camera = screen.rectOf(screen.find("qrCameraArea"));
  const QRectF card = screen.rectOf(screen.find("qrInstructionCard"));
  const QRectF aim = screen.rectOf(screen.find("qrAimingFrame"));
  // The camera's share of camera plus card height must be 0.75 within 0.01; for example, 450
  // against a 150-high card.
  EXPECT_NEAR(camera.height() / (camera.height() + card.height()), 0.75, 0.01);
  EXPECT_GT(card.top(), camera.bottom());
  // Insetting by 40 on every side: a camera rect of (0, 0, 400, 450) gives an aiming frame of (40,
  // 40, 320 × 370).
  EXPECT_EQ(aim, camera.adjusted(40, 40, -40, -40));
  EXPECT_GT(camera.height(), 0.6 * (screen.window()->height() - screen.rectOf(screen.find("qrTitleBar")).height()));

  // Both buttons stay usable without a camera; the page stays.
  screen.click(screen.find("qrTorchButton"));
  screen.click(screen.find("qrSwitchCameraButton"));
  EXPECT_TRUE(screen.shows("qrScanPage"));
  // Neither button ends the scan.
  EXPECT_FALSE(outcome.done);
  screen.screenshot(QStringLiteral("qr-scan-no-camera"));

  screen.click(screen.find("qrBackButton"));
  ASSERT_TRUE(waitUntil([&] { return outcome.done; }, kLong));
  // Going back yields no text and no error, so leaving the page is not treated as a failure.
  EXPECT_EQ(outcome.text, std::nullopt);
  EXPECT_TRUE(outcome.error.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return screen.shows("homePage") && !screen.find("qrScanPage"); }, kLong));
}

TEST_F(QrScanScreen, TheTabShortcutsWaitUntilTheHomePageIsBack) {
  QrScanPages pages([] { return std::make_unique<CameraFrameSource>(); });
  QrScanPages::install(&pages);
  QmlScreen screen(&controller);
  QCoro::Task<void> scan = open(pages, screen);

  // Over the home page, Ctrl+1 ... Ctrl+4 leave the hidden tabs alone.
  for (int key = Qt::Key_1; key <= Qt::Key_4; ++key) screen.key(key, Qt::ControlModifier);
  EXPECT_EQ(controller.tabSelections, QList<int>{});
  EXPECT_TRUE(screen.shows("qrScanPage"));

  screen.click(screen.find("qrBackButton"));
  ASSERT_TRUE(waitUntil([&] { return outcome.done && screen.shows("homePage") && !screen.find("qrScanPage"); }, kLong));
  screen.key(Qt::Key_3, Qt::ControlModifier);
  // Ctrl+3 selects index 2: the keys count from one and the tab indices from zero.
  EXPECT_EQ(controller.tabSelections, QList<int>{2});
}

TEST_F(QrScanScreen, FilmedCodesGiveTheFirstTextAndBinaryContentIsPassedOver) {
  ImageCamera camera;
  camera.picture = code_images::inFrame(code_images::qrCode(binaryContent(), true));
  QrScanPages pages(camera.factory(), 0ms);
  QrScanPages::install(&pages);
  QmlScreen screen(&controller);
  QCoro::Task<void> scan = open(pages, screen);
  // camera.last is the frame source the page made, and it must already be started once the page is
  // shown.
  ASSERT_TRUE(camera.last && camera.last->started());

  // Binary content: frames are decoded, nothing is handed back, the page stays.
  QrScanPageState* state = pageState(screen);
  ASSERT_NE(state, nullptr);
  auto* scanner = state->findChild<BarcodeScanner*>();
  ASSERT_NE(scanner, nullptr);
  int decoded = 0;
  QObject::connect(scanner, &BarcodeScanner::frameDecoded, [&decoded] { ++decoded; });
  // Five decoded frames give the binary content several chances to be handed back, and none may
  // be.
  ASSERT_TRUE(waitUntil([&] { return decoded >= 5; }, kLong));
  screen.settle();
  EXPECT_FALSE(outcome.done);
  EXPECT_TRUE(screen.shows("qrScanPage"));
  EXPECT_FALSE(screen.shows("qrCameraError"));

  screen.click(screen.find("qrTorchButton"));
  screen.click(screen.find("qrSwitchCameraButton"));
  // Each button reaches the same frame source exactly once, with no new source made.
  EXPECT_EQ(camera.last->torchToggles, 1);
  EXPECT_EQ(camera.last->cameraSwitches, 1);
  screen.screenshot(QStringLiteral("qr-scan-filming"));

  // The device's configuration, filmed frame after frame: one result, and the camera released.
  int results = 0;
  // Counts finished signals, because frames keep arriving after the first result and must not
  // yield a second one.
  QObject::connect(state, &QrScanPageState::finished, [&results] { ++results; });
  camera.last->show(code_images::inFrame(code_images::qrCode(kNewDocument.toUtf8())));
  ASSERT_TRUE(waitUntil([&] { return outcome.done; }, kLong));
  EXPECT_EQ(outcome.text, kNewDocument);
  // camera.last goes null once the page has destroyed its frame source.
  EXPECT_TRUE(camera.last.isNull());
  ASSERT_TRUE(waitUntil([&] { return screen.shows("homePage") && !screen.find("qrScanPage"); }, kLong));
  EXPECT_EQ(results, 1);
  // One frame source served the whole scan, torch and camera-switch clicks included.
  EXPECT_EQ(camera.made, 1);
}

TEST_F(QrScanScreen, ABarCodeThatIsNotAQrCodeIsTakenLikeOne) {
  ImageCamera camera;
  // A Code 128 barcode, not a QR code, whose text must come back unchanged.
  camera.picture = code_images::inFrame(code_images::code128("orlimo-resync-42"));
  QrScanPages pages(camera.factory(), 0ms);
  QrScanPages::install(&pages);
  QmlScreen screen(&controller);
  QCoro::Task<void> scan = open(pages, screen);
  ASSERT_TRUE(waitUntil([&] { return outcome.done; }, kLong));
  EXPECT_EQ(outcome.text, "orlimo-resync-42");
}

TEST(QrScanPageState, OnlyTheFirstBarcodeOfTheFirstDetectionWithTextIsHandedBack) {
  const auto text = [](const char* t) { return DetectedBarcode{QString::fromUtf8(t)}; };
  // A detection with no text, as binary content gives.
  const DetectedBarcode binary{std::nullopt};
  struct Case {
    const char* name;
    QList<BarcodeCapture> detections;
    std::optional<QString> result;  // none: the page stays open
  };
  // Only a capture's first barcode is looked at, so binary first means no result even with text
  // second. An empty capture is skipped, and once a result is given, later detections are ignored.
  const Case cases[] = {
      {"two codes in one capture", {{{text("first"), text("second")}}}, QStringLiteral("first")},
      {"binary first, text second in one capture", {{{binary, text("second")}}}, std::nullopt},
      {"an empty capture, then binary, then text", {{}, {{binary}}, {{text("later")}}}, QStringLiteral("later")},
      {"two detections in a row", {{{text("one")}}, {{text("two")}}}, QStringLiteral("one")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame source is never fed; detections are passed straight to onDetect.
    QrScanPageState state(std::make_unique<BarcodeScanner>(std::make_unique<ImageFrameSource>()));
    QList<std::optional<QString>> results;
    int closes = 0;
    QObject::connect(&state, &QrScanPageState::finished, [&results](const std::optional<QString>& r) { results << r; });
    QObject::connect(&state, &QrScanPageState::closeRequested, [&closes] { ++closes; });
    for (const BarcodeCapture& detection : c.detections) state.onDetect(detection);
    if (c.result) {
      EXPECT_EQ(results, QList<std::optional<QString>>{c.result});
      EXPECT_EQ(closes, 1);
      // The scanner, a child of the state, is removed after the result.
      EXPECT_EQ(state.findChild<BarcodeScanner*>(), nullptr);  // the camera is released
    } else {
      EXPECT_TRUE(results.isEmpty());
      EXPECT_NE(state.findChild<BarcodeScanner*>(), nullptr);
      // Going back yields one empty result, and a detection after that adds nothing.
      state.goBack();
      state.onDetect({{text("too late")}});
      EXPECT_EQ(results, QList<std::optional<QString>>{std::nullopt});
    }
  }
}

// Nothing is installed, so no window can show the page, and scan() fails before the coroutine ever
// suspends. That is why done is already true right after collect returns.
TEST(QrScanPages, AScanFailsWhenNoWindowShowsThePage) {
  QrScanPages pages([] { return std::make_unique<ImageFrameSource>(); });
  ScanOutcome outcome;
  QCoro::Task<void> scan = collect(&pages, &outcome);
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.error, "the QR scan page could not be opened");
}

// A resync through the page: the controller's scan opens the page over the real home page, the
// filmed document is merged into the stored one, and the page goes.
class QrResync : public HomePageFixture {
 protected:
  // Clears the navigator installed on the test's stack.
  ~QrResync() override { QrScanPages::install(nullptr); }

  // Builds the service client and the home page state with `navigator` as the scan route, and
  // records each snack bar. It then waits until start-up is done and the auto-connect and
  // auto-start settings are no longer busy. Its assertions are fatal only inside this helper, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void startWith(QrScanNavigator& navigator) {
    service = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
    HomePageFacilities facilities{*service, settings.store, launcher, picker, clipboard, navigator, resolver,
                                  TrayFacilities{trayIcon, notifier, window}};
    page = std::make_unique<VpnHomePageState>(facilities, timings);
    QObject::connect(page.get(), &VpnHomePageState::snackBar, [this](const QString& text) { snackBars.append(text); });
    page->initState();
    ASSERT_TRUE(waitUntil([this] { return startup().isInitialized(); }, kLong));
    ASSERT_TRUE(waitUntil([this] { return !homeSettings().isAutoConnectBusy() && !homeSettings().isAutoStartBusy(); }, kLong));
  }
};

TEST_F(QrResync, TheScannedDocumentIsMergedIntoTheStoredOne) {
  // The stored document holds device-only values (key, am_relay, device name, tsrn_https_insecure)
  // that the merge must keep.
  ConfigService::saveConfig(settings.store,
                            "pki:\n  cert: MY-CERT\n  key: MY-KEY\nlighthouse:\n  hosts: ['10.42.0.1']\n"
                            "static_host_map:\n  '10.42.0.1': ['old.example.net:4242']\n"
                            "relay:\n  am_relay: false\n  relays: ['10.42.0.1']\n"
                            "tsrn_device_name: laptop\ntsrn_https_insecure: true\n");
  ImageCamera camera;
  camera.picture = code_images::inFrame(code_images::qrCode(kNewDocument.toUtf8()));
  QrScanPages pages(camera.factory(), 0ms);
  QrScanPages::install(&pages);
  ASSERT_NO_FATAL_FAILURE(startWith(pages));
  QmlScreen screen(page.get());

  // The resync goes through the installed QrScanPages, which pushes the page and films
  // kNewDocument.
  configuration().requestResyncQR();
  ASSERT_TRUE(waitUntil([this] { return snackBars.contains("Config re-synced successfully!"); }, kLong));
  // Waits until the configuration is no longer busy and the page has gone before the result is
  // read.
  ASSERT_TRUE(waitUntil([&] { return !configuration().busy() && !screen.find("qrScanPage"); }, kLong));
  EXPECT_TRUE(screen.shows("homePage"));

  const QJsonObject stored = QJsonDocument::fromJson(configuration().configJson()->toUtf8()).object();
  // Network-wide settings come from the code; the device's own stay.
  EXPECT_EQ(stored["lighthouse"].toObject()["hosts"].toArray().first().toString(), "10.42.0.9");
  EXPECT_EQ(stored["static_host_map"].toObject().keys(), QStringList{"10.42.0.9"});
  EXPECT_EQ(stored["tsrn_ip_range"].toString(), "10.42.0.0/16");
  EXPECT_EQ(stored["relay"].toObject()["relays"].toArray().first().toString(), "10.42.0.9");
  // A default of true makes a dropped am_relay key fail this check.
  EXPECT_EQ(stored["relay"].toObject()["am_relay"].toBool(true), false);
  // The code's NEW-CERT does not replace the device's own cert.
  EXPECT_EQ(stored["pki"].toObject()["cert"].toString(), "MY-CERT");
  EXPECT_EQ(stored["tsrn_device_name"].toString(), "laptop");
  EXPECT_EQ(stored["tsrn_https_insecure"].toBool(), true);
  // The site name follows the new lighthouse host.
  EXPECT_EQ(configuration().siteName(), "10.42.0.9");
  for (const char* line : {"Re-syncing config via QR code...", "Merging new config with existing config...",
                           "Updated property: lighthouse", "Updated property: relay.relays", "Config merge completed",
                           "Configuration re-synced successfully"}) {
    EXPECT_TRUE(appLogged(line)) << line;
  }
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
