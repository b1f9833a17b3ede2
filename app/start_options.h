#pragma once

#include <QStringList>

// What the program's command line asks of the start.
namespace start_options {

// "--hidden", exactly and as a whole argument anywhere in the list: the window stays hidden and
// the app waits in the tray (a start at logon). No other argument is read.
bool startHidden(const QStringList& arguments);

}  // namespace start_options
