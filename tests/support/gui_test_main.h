#pragma once

// The main of a test program that puts windows on screen: an X server of its own (and a private
// D-Bus session bus) started before the QApplication, so that frames are drawn as on a desktop and
// nothing of the user's own desktop is touched. Use as: int main(int argc, char** argv) { return
// runGuiTests(argc, argv); }
struct GuiTestOptions {
  // A tray host and a notification daemon on that display too, for tests of the whole app.
  bool trayAndNotifications = false;
};
int runGuiTests(int argc, char** argv, GuiTestOptions options = {});
