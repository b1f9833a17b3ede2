// The home screen at 125 %, 150 % and 200 % scaling: everything is drawn at the device resolution,
// the painted items (gradient text, gradient fills, shadows) included, not scaled up from 100 %.
// Qt takes the scale factor once per program, so each scale of the table runs this program again
// with QT_SCALE_FACTOR set, and that run checks the screen. Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QQuickItem>

#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/qml_screen.h"

namespace {

constexpr char kScaleVariable[] = "QT_SCALE_FACTOR";
// A run starts its own X server and draws the screen; the machine may be loaded.
constexpr int kRunTimeoutMs = 150'000;

bool isScaledRun() {
  return qEnvironmentVariableIsSet(kScaleVariable);
}

}  // namespace

// The table: one run of this program per scale.
class HighDpiHomeScreen : public testing::TestWithParam<const char*> {};

TEST_P(HighDpiHomeScreen, PaintsAtTheDeviceResolution) {
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kScaleVariable, GetParam());
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ScaledHomeScreen.*")});
  const bool finished = run.waitForFinished(kRunTimeoutMs);
  if (!finished) {
    run.kill();
    run.waitForFinished();
  }
  const std::string output = run.readAll().toStdString();
  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(run.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;  // ran, not skipped
}

INSTANTIATE_TEST_SUITE_P(Scales, HighDpiHomeScreen, testing::Values("1.25", "1.5", "2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return "Percent" + std::to_string(qRound(QByteArray(info.param).toDouble() * 100));
                         });

// One scale, in a run that the table started.
TEST(ScaledHomeScreen, PaintsAtTheDeviceResolution) {
  if (!isScaledRun()) GTEST_SKIP() << "runs in the programs that the table starts";
  const qreal scale = qEnvironmentVariable(kScaleVariable).toDouble();
  FakeHomeController controller;
  controller.startup.isInitialized = true;
  controller.configuration.hasConfig = true;
  controller.update();
  QmlScreen screen(&controller);
  const QImage frame = screen.screenshot(QStringLiteral("home-ready-%1").arg(qRound(scale * 100)));
  ASSERT_EQ(frame.size(), QSize(qRound(450 * scale), qRound(700 * scale)));

  // A texture painted at 100 % and scaled up repeats device columns: (scale - 1) / scale of the
  // neighbouring pairs of device columns are the same (half of them at 200 %). At the device
  // resolution, neighbouring columns across the text's edges differ.
  const QRect word = QRectF(screen.rectOf(screen.find("titleDoduz")).topLeft() * scale,
                            screen.rectOf(screen.find("titleDoduz")).size() * scale)
                         .toAlignedRect()
                         .intersected(frame.rect());
  int columnPairs = 0, identicalPairs = 0;
  for (int x = word.left(); x < word.right(); ++x) {
    bool same = true, inked = false;
    for (int y = word.top(); y <= word.bottom(); ++y) {
      const QRgb a = frame.pixel(x, y), b = frame.pixel(x + 1, y);
      same = same && a == b;
      inked = inked || qRed(a) > 100 || qRed(b) > 100;
    }
    if (!inked) continue;
    ++columnPairs;
    if (same) ++identicalPairs;
  }
  ASSERT_GT(columnPairs, 10);
  EXPECT_LT(identicalPairs, columnPairs * (scale - 1) / scale / 2) << identicalPairs << " of " << columnPairs;
}

int main(int argc, char** argv) {
  if (isScaledRun()) return runGuiTests(argc, argv);
  // The table only starts the runs: no screen of its own.
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
