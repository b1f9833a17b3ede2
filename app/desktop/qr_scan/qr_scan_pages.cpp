#include "desktop/qr_scan/qr_scan_pages.h"

#include <QPointer>
#include <QQmlEngine>
#include <stdexcept>
#include <utility>

#include "async/event.h"
#include "desktop/qr_scan/qr_scan_camera_library.h"

namespace {

QrScanPages* installed = nullptr;

}  // namespace

struct QrScanPages::PendingScan {
  async::Event done;
  std::optional<QString> result;
  QPointer<QObject> page;
};

QrScanPages::QrScanPages(FrameSourceFactory cameras, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), cameras_(std::move(cameras)), which_(cameras_ ? Cameras::Given : Cameras::System),
      interval_(interval) {}

QrScanPages::~QrScanPages() {
  if (installed == this) installed = nullptr;
  if (pending_) std::exchange(pending_, nullptr)->done.set();
}

void QrScanPages::install(QrScanPages* pages) {
  installed = pages;
}

QrScanPages* QrScanPages::create(QQmlEngine* qml, QJSEngine*) {
  if (installed) {
    QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
    return installed;
  }
  // What pages show when the screens were loaded without the program's facilities.
  auto* withoutCamera = new QrScanPages(FrameSourceFactory{});
  withoutCamera->which_ = Cameras::None;
  withoutCamera->setParent(qml);  // lives as long as that engine
  QQmlEngine::setObjectOwnership(withoutCamera, QQmlEngine::CppOwnership);
  return withoutCamera;
}

QrScanCamera* QrScanPages::camera(QString* error) {
  QrScanCamera* library = qr_scan_camera_library::load(error);
  if (library && !cameras_) cameras_ = which_ == Cameras::None ? library->noCamera() : library->systemCameras();
  return library;
}

QCoro::Task<std::optional<QString>> QrScanPages::scan() {
  if (pending_) co_return std::nullopt;
  // Loaded before the page: the library picks the media backend before the page's preview loads
  // Qt Multimedia.
  QString error;
  if (!camera(&error)) throw std::runtime_error("the QR scan camera could not be loaded: " + error.toStdString());
  PendingScan pending;
  pending_ = &pending;
  // The window pushes the page at once; the page asks for its state as it is made.
  emit pageRequested();
  if (!pending.page) {
    pending_ = nullptr;
    throw std::runtime_error("the QR scan page could not be opened");
  }
  co_await pending.done.wait();
  co_return pending.result;
}

QObject* QrScanPages::openPage(QObject* page) {
  QrScanCamera* library = camera(nullptr);
  if (!library) return nullptr;
  // The page's result reaches the scan that waits for it, unless these pages are gone by then.
  QPointer<QrScanPages> self(this);
  QObject* state = library->openPage(page, cameras_, interval_, [self](QObject* from, const std::optional<QString>& result) {
    if (!self || !self->pending_ || self->pending_->page != from) return;
    self->pending_->result = result;
    std::exchange(self->pending_, nullptr)->done.set();
  });
  QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
  if (pending_ && !pending_->page) pending_->page = state;
  return state;
}
