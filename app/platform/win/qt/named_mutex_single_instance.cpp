#include "platform/win/qt/named_mutex_single_instance.h"

#include <QCoreApplication>
#include <cwchar>
#include <utility>

NamedMutexSingleInstance::NamedMutexSingleInstance(orlimo::win::InstanceNames names) : names_(std::move(names)) {}

bool NamedMutexSingleInstance::claim(std::function<void()> onShowRequested) {
  lock_.emplace(names_.mutex);
  if (lock_->AnotherCopyRunning()) {
    orlimo::win::AskRunningCopyToShow(names_);
    lock_.reset();
    return false;
  }
  showMessage_ = orlimo::win::ShowExistingWindowMessage(names_.showWindowMessage);
  onShowRequested_ = std::move(onShowRequested);
  // Removed again when this object goes (the filter's own destructor).
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
}

bool NamedMutexSingleInstance::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
  // Every message that reaches a window procedure of this process, whether posted or sent.
  if (eventType != "windows_generic_MSG") return false;
  const auto* msg = static_cast<const MSG*>(message);
  // The window gets its title when it is created or later; the window procedure sees the new
  // title before the window holds it, so it is read from the message.
  if (msg->message == WM_CREATE && msg->lParam) {
    markIfMainWindow(msg->hwnd, reinterpret_cast<const CREATESTRUCTW*>(msg->lParam)->lpszName);
  } else if (msg->message == WM_SETTEXT) {
    markIfMainWindow(msg->hwnd, reinterpret_cast<const wchar_t*>(msg->lParam));
  } else if (showMessage_ != 0 && msg->message == showMessage_) {
    if (onShowRequested_) onShowRequested_();
    if (result) *result = 0;
    return true;
  }
  return false;
}

void NamedMutexSingleInstance::markIfMainWindow(HWND window, const wchar_t* title) const {
  if (title && GetAncestor(window, GA_ROOT) == window && names_.windowTitle == title) {
    orlimo::win::MarkAsMainWindow(window);
  }
}
