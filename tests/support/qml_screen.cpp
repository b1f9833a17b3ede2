/*
 * Hosts the app's root QML in a real window for tests. The constructor loads it with the
 * controller as an initial property, shows it and settles. find walks the object and item trees
 * with findIn. click and key send input through QTest and settle afterwards, while grab,
 * screenshot and pixelAt read back frames.
 */
#include "support/qml_screen.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "desktop/local_only_network.h"
#include "support/event_wait.h"
#include "support/test_paths.h"

// The app's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(OrlimoPlugin)

using namespace std::chrono_literals;

namespace {

// Depth first: the object itself, then its QObject children that are not its child items, then its
// child items, which also reaches items whose QObject parent lies elsewhere.
QQuickItem* findIn(QObject* object, const QString& name) {
  if (auto* item = qobject_cast<QQuickItem*>(object); item && item->objectName() == name) return item;
  for (QObject* child : object->children()) {
    // A child that is also a child item is searched below, once: searching it on both paths
    // would double the work at every level of a deep screen.
    if (auto* childItem = qobject_cast<QQuickItem*>(child); childItem && childItem->parentItem() == object) continue;
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findIn(child, name)) return found;
    }
  }
  return nullptr;
}

}  // namespace

QmlScreen::QmlScreen(QObject* controller) {
  desktop::keepOffTheNetwork(engine_);
  engine_.addImportPath(QStringLiteral("qrc:/"));
  // Set before load so the root object has its controller from the moment it is created.
  engine_.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}});
  engine_.load(QUrl(QStringLiteral("qrc:/Orlimo/MyApp.qml")));
  // On failure window_ stays null, and find then gives nullptr.
  if (engine_.rootObjects().isEmpty()) {
    ADD_FAILURE() << "MyApp did not load";
    return;
  }
  window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().constFirst());
  window_->resize(450, 700);
  window_->show();
  window_->requestActivate();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
  settle();
}

QmlScreen::~QmlScreen() = default;

QQuickItem* QmlScreen::find(const QString& objectName) const {
  return window_ ? findIn(window_->contentItem(), objectName) : nullptr;
}

bool QmlScreen::shows(const QString& objectName) const {
  const QQuickItem* item = find(objectName);
  if (!item) return false;
  for (const QQuickItem* i = item; i; i = i->parentItem()) {
    // Zero opacity anywhere up the chain counts as hidden, as does a zero width or height below.
    if (!i->isVisible() || i->opacity() == 0) return false;
  }
  return item->width() > 0 && item->height() > 0;
}

void QmlScreen::settle() {
  // Loaders and layouts finish within a few frames; animations (snack bar, tab change) within 300 ms.
  spinFor(350ms);
}

QRectF QmlScreen::rectOf(QQuickItem* item) const {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void QmlScreen::click(QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  // Clicks the item's centre, mapped to window coordinates.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, rectOf(item).center().toPoint());
  settle();
}

void QmlScreen::key(int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window_, static_cast<Qt::Key>(key), modifiers);
  settle();
}

QImage QmlScreen::grab() {
  return window_->grabWindow();
}

QImage QmlScreen::screenshot(const QString& name) {
  const QImage frame = grab();
  // Screenshots go to a folder beside the test binaries' folder, which is created when missing.
  const QString dir = QDir(testBinDir()).filePath(QStringLiteral("../screenshots"));
  QDir().mkpath(dir);
  frame.save(QDir(dir).filePath(name + QStringLiteral(".png")));
  return frame;
}

QColor QmlScreen::pixelAt(const QImage& frame, QPointF logicalPoint) const {
  // Some scene graph backends grab at the device resolution without marking the image so.
  const qreal ratio = qreal(frame.width()) / window_->width();
  return frame.pixelColor((logicalPoint * ratio).toPoint());
}

int delegatesMade(QQuickItem* listView, const QString& delegatePrefix) {
  int made = 0;
  // Reads the view's contentItem property; only its direct children are counted.
  for (QQuickItem* child : listView->property("contentItem").value<QQuickItem*>()->childItems()) {
    made += child->objectName().startsWith(delegatePrefix) ? 1 : 0;
  }
  return made;
}
