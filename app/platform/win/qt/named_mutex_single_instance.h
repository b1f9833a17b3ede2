#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>
#include <optional>

#include "platform/single_instance.h"
#include "platform/win/running_copy.h"

// The single-instance rule on Windows, over the Win32 pieces in platform/win/running_copy.h: the
// first copy holds the machine-wide mutex and marks its main window (the top-level window with the
// app's title); a later copy finds that window and posts it the registered show-window message,
// which the first copy's native event filter turns into `onShowRequested`.
class NamedMutexSingleInstance final : public SingleInstance, private QAbstractNativeEventFilter {
 public:
  // `names`: the mutex, message and window title; tests pass names of their own.
  explicit NamedMutexSingleInstance(orlimo::win::InstanceNames names = {});

  bool claim(std::function<void()> onShowRequested) override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  void markIfMainWindow(HWND window, const wchar_t* title) const;

  orlimo::win::InstanceNames names_;
  std::optional<orlimo::win::SingleInstanceLock> lock_;
  UINT showMessage_ = 0;
  std::function<void()> onShowRequested_;
};
