// The one-line reason under "Error", read from a service log line or a failed request.
#include <gtest/gtest.h>

#include "errors.h"
#include "pages/error_reason.h"

TEST(ErrorReason, TheLastErrorLinesMessageWithItsErrorField) {
  struct Case {
    const char* name;
    QStringList lines;
    std::optional<QString> reason;
  };
  // In the quoted form, escaped quotes are read as plain quotes. Only the last error line is used,
  // and routine handshake-send errors are skipped. Only a key named exactly msg counts. The level
  // match is case-sensitive, so level=ERROR yields no reason.
  const std::vector<Case> cases = {
      {"quoted message and error",
       {R"(level=error msg="Failed to get a tun/tap device" error="operation not permitted")"},
       QStringLiteral("Failed to get a tun/tap device: operation not permitted")},
      {"escaped quotes and a bare error",
       {R"(level=error msg="cannot read \"pki.ca\"" error=EOF)"}, QStringLiteral("cannot read \"pki.ca\": EOF")},
      {"the last of two", {"level=error msg=first", "level=info msg=between", "level=error msg=second"},
       QStringLiteral("second")},
      {"routine handshake-send errors do not count",
       {"level=error msg=real", R"(level=error msg="Failed to send handshake message" vpnIp=10.42.0.1)"},
       QStringLiteral("real")},
      {"a key that only ends in msg is not msg", {R"(level=error errmsg="not this" msg=this)"}, QStringLiteral("this")},
      {"a line without msg shows whole", {"level=error something broke"}, QStringLiteral("level=error something broke")},
      {"no error line", {"level=info msg=fine", "level=ERROR msg=capitals"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No second value is given, so the reason comes only from the lines.
    EXPECT_EQ(error_reason::lastErrorLine(c.lines, std::nullopt), c.reason);
  }
}

TEST(ErrorReason, AFailedRequestGivesItsMessageWithoutItsKind) {
  // The request error's kind is left out and only its message is returned. The same holds for a
  // ServiceFailure and a plain std::runtime_error.
  EXPECT_EQ(error_reason::fromException(ServiceRequestError("NETWORK_ERROR", "Failed to communicate with service: refused")),
            "Failed to communicate with service: refused");
  EXPECT_EQ(error_reason::fromException(ServiceFailure("Failed to load configuration from storage")),
            "Failed to load configuration from storage");
  EXPECT_EQ(error_reason::fromException(std::runtime_error("plain")), "plain");
}
