// The .reg reader on its own, on every platform.
#include <gtest/gtest.h>

#include <string>

#include "RegistryCases.h"
#include "platform/common/RegistryFile.h"

namespace {

using registry_cases::GuardedBuffer;
using registry_cases::RegistryCase;

class RegistryTextCase : public testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryTextCase, AnswersKeyAndValue) {
  const RegistryCase& c = GetParam();
  std::string text = registry_cases::CaseContent(c);
  if (c.fixture != nullptr) {
    ASSERT_FALSE(text.empty()) << "fixture " << c.fixture;
  }
  EXPECT_EQ(platform::RegistryTextHasKey(text.data(), text.size(), c.key), c.keyExists);

  GuardedBuffer buffer(c.bufferSize);
  bool ok = platform::ReadRegistryTextValue(text.data(), text.size(), c.key, c.value,
                                            buffer.data(), buffer.size);
  EXPECT_EQ(ok, c.readSucceeds);
  EXPECT_TRUE(buffer.TailIntact());
  if (c.readSucceeds) {
    EXPECT_EQ(buffer.Text(), c.text);
  } else {
    EXPECT_TRUE(buffer.HoldsNoText());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryTextCase, testing::ValuesIn(registry_cases::kRegistryCases),
                         [](const testing::TestParamInfo<RegistryCase>& info) {
                           return registry_cases::CaseName(info.param);
                         });

const char kGoodText[] =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n\"V\"=\"text\"\n";

TEST(RegistryText, RefusesMissingArguments) {
  char buffer[16];
  EXPECT_FALSE(platform::IsRegistryText(nullptr, 0));
  EXPECT_FALSE(platform::RegistryTextHasKey(kGoodText, sizeof kGoodText - 1, nullptr));
  EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, nullptr, "V",
                                               buffer, sizeof buffer));
  EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K",
                                               nullptr, buffer, sizeof buffer));
  EXPECT_FALSE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K", "V",
                                               nullptr, sizeof buffer));
  EXPECT_TRUE(platform::ReadRegistryTextValue(kGoodText, sizeof kGoodText - 1, "Software\\K", "V",
                                              buffer, sizeof buffer));
}

// Only the given length counts: a text cut inside the value's quotes has no value.
TEST(RegistryText, ReadsNoFurtherThanTheLength) {
  std::string text(kGoodText);
  size_t cut = text.find("text") + 2;
  char buffer[16];
  EXPECT_FALSE(platform::ReadRegistryTextValue(text.data(), cut, "Software\\K", "V", buffer,
                                               sizeof buffer));
  EXPECT_TRUE(platform::ReadRegistryTextValue(text.data(), text.size(), "Software\\K", "V", buffer,
                                              sizeof buffer));
}

TEST(RegistryText, RefusesTextOverTheSizeLimit) {
  std::string text(kGoodText);
  text.resize(platform::kMaxRegistryFileBytes, '\n');
  EXPECT_TRUE(platform::IsRegistryText(text.data(), text.size()));
  text.push_back('\n');
  EXPECT_FALSE(platform::IsRegistryText(text.data(), text.size()));
  EXPECT_FALSE(platform::RegistryTextHasKey(text.data(), text.size(), "Software\\K"));
}

TEST(RegistryText, RootKeyExistsInAnyExport) {
  EXPECT_TRUE(platform::RegistryTextHasKey(kGoodText, sizeof kGoodText - 1, ""));
  EXPECT_FALSE(platform::RegistryTextHasKey("REGEDIT4\n", 9, ""));
}

}  // namespace
