/*
 * Runs ToUtf8 over named cases and ToWide over a few strings. Both return an empty string for
 * invalid input, so an empty result is expected both for empty input and for lone surrogates or
 * truncated UTF-8.
 */
#include "platform/win/text_encoding.h"

#include <gtest/gtest.h>

namespace orlimo::win {
namespace {

struct EncodingCase {
  const char* name;
  std::wstring wide;
  // Because refusal also yields "", the "empty" case cannot tell empty input from refused input.
  std::string utf8;  // empty when the wide text must be refused
};

class ToUtf8Test : public testing::TestWithParam<EncodingCase> {};

TEST_P(ToUtf8Test, ConvertsValidTextAndRefusesDamagedText) {
  EXPECT_EQ(ToUtf8(GetParam().wide), GetParam().utf8);
}

// The case name becomes the test-name suffix, so a failure shows which input broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUtf8Test,
    testing::Values(EncodingCase{"empty", L"", ""}, EncodingCase{"ascii", L"--hidden", "--hidden"},
                    EncodingCase{"latin", L"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
                    EncodingCase{"cjk", L"\u6771\u4eac", "\xe6\x9d\xb1\xe4\xba\xac"},
                    EncodingCase{"surrogate_pair", L"\U0001F600", "\xf0\x9f\x98\x80"},
                    EncodingCase{"lone_high_surrogate", std::wstring(L"a") + wchar_t(0xD83D) + L"b", ""},
                    EncodingCase{"lone_low_surrogate", std::wstring(1, wchar_t(0xDE00)), ""}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST(ToWideTest, RoundTripsAndRefusesInvalidUtf8) {
  // The literal is split before "e" because the hex escape would otherwise read it as another
  // digit.
  EXPECT_EQ(ToWide("Gr\xc3\xbc\xc3\x9f" "e"), L"Gr\u00fc\u00dfe");
  // A lead byte with no continuation byte makes the whole result empty, not just the damaged part.
  EXPECT_EQ(ToWide("bad \xc3"), L"");
  EXPECT_EQ(ToUtf8(ToWide("\xe6\x9d\xb1\xe4\xba\xac")), "\xe6\x9d\xb1\xe4\xba\xac");
}

}  // namespace
}  // namespace orlimo::win
