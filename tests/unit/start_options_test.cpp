/*
 * Checks that startHidden is true only when some argument equals "--hidden" exactly, in any
 * position; a change of case, a value, a single dash or a trailing space all give false.
 */
#include <gtest/gtest.h>

#include "start_options.h"

TEST(StartOptions, HiddenOnlyForTheExactWholeArgument) {
  struct Case {
    QStringList arguments;
    bool hidden;
  };
  const Case cases[] = {
      {{}, false},
      {{"--hidden"}, true},
      {{"--verbose", "x", "--hidden", "y"}, true},
      {{"--HIDDEN"}, false},
      {{"--hidden=true"}, false},
      {{"-hidden"}, false},
      {{"--hidden "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    EXPECT_EQ(start_options::startHidden(c.arguments), c.hidden);
  }
}
