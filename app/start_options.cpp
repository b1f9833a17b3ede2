/*
 * Answers, from the command line, whether the window should stay hidden at start.
 */
#include "start_options.h"

#include "services/config_service.h"

namespace start_options {

bool startHidden(const QStringList& arguments) {
  return arguments.contains(ConfigService::kHiddenArgument, Qt::CaseSensitive);
}

}  // namespace start_options
