// The small process services: system facts, debug output, operator messages.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/OperatorMessage.h"
#include "platform/SystemInfo.h"
#include "platform/Trace.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAnswerer.h"

namespace {

TEST(SystemInfo, LanguageComesFromTheLocale) {
    // Zero removes the test override, so the language is worked out from the locale variables.
    qp::SetSystemDefaultLangIdForTesting(0);
    // Both are unset because a value inherited from the shell could win over the LANG values of
    // the cases.
    qtest::ScopedEnv all("LC_ALL", std::nullopt);
    qtest::ScopedEnv messages("LC_MESSAGES", std::nullopt);
    const struct {
        const char* lang;
        uint16_t id;
    } cases[] = {
        {"zh_TW.UTF-8", 1028}, {"zh_HK", 1028}, {"zh_CN.UTF-8", 2052}, {"zh_SG", 2052},
        {"en_US.UTF-8", 1033}, {"C", 1033},     {"de_DE", 1033},
    };
    // Taiwan and Hong Kong give 1028, China and Singapore 2052. The other locales here, C and
    // de_DE included, fall back to 1033.
    for (const auto& c : cases) {
        qtest::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(qp::SystemDefaultLangId(), c.id) << c.lang;
    }
    {
        qtest::ScopedEnv lang("LANG", "en_US");
        qtest::ScopedEnv first("LC_ALL", "zh_CN");
        EXPECT_EQ(qp::SystemDefaultLangId(), 2052) << "LC_ALL wins over LANG";
    }
    qtest::ScopedEnv lang("LANG", "en_US");
    qp::SetSystemDefaultLangIdForTesting(1028);
    EXPECT_EQ(qp::SystemDefaultLangId(), 1028);
    qp::SetSystemDefaultLangIdForTesting(0);
    EXPECT_EQ(qp::SystemDefaultLangId(), 1033);
}

TEST(SystemInfo, ModuleAndComputerNames) {
    const std::string module = qp::ModuleFileName();
    EXPECT_EQ(module.front(), '/');
    EXPECT_NE(module.find("test_platform"), std::string::npos);
    const std::string name = qp::ComputerName();
    // Fifteen characters is the limit of a NetBIOS name, and a domain part after a dot must be cut
    // off.
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
}

TEST(Trace, SinkReceivesEveryLine) {
    qtest::DebugCapture capture;
    std::vector<std::thread> threads;
    // Eight threads with 50 lines each must leave exactly 400 entries, so a line lost in a race
    // between sink calls changes the count.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) qp::DebugOutput("line\r\n");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(capture.Lines().size(), 400u);
    EXPECT_TRUE(capture.Contains("line\r\n"));
}

TEST(OperatorMessage, ScriptAnswersInOrderThenFallsBack) {
    // The two scripted answers are used up first, and the third question gets the fallback,
    // Cancel.
    qtest::ScriptedAnswerer answerer({qp::MessageAnswer::No, qp::MessageAnswer::Retry},
                                     qp::MessageAnswer::Cancel);
    EXPECT_EQ(qp::ShowOperatorMessage("Overwrite?", "Warning", qp::MessageButtons::YesNoCancel),
              qp::MessageAnswer::No);
    EXPECT_EQ(qp::ShowOperatorMessage("Again?", "", qp::MessageButtons::RetryCancel), qp::MessageAnswer::Retry);
    EXPECT_EQ(qp::ShowOperatorMessage("Once more?"), qp::MessageAnswer::Cancel);
    const auto asked = answerer.Messages();
    // Stops the test on a wrong count, since the indexing below would otherwise run past the end.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, "Overwrite?");
    EXPECT_EQ(asked[0].caption, "Warning");
    EXPECT_EQ(asked[0].buttons, qp::MessageButtons::YesNoCancel);
}

TEST(OperatorMessage, WithoutAnswererTheMessageIsTracedAndDefaulted) {
    qtest::DebugCapture capture;
    const struct {
        qp::MessageButtons buttons;
        qp::MessageAnswer answer;
    } cases[] = {
        {qp::MessageButtons::Ok, qp::MessageAnswer::Ok},
        {qp::MessageButtons::OkCancel, qp::MessageAnswer::Ok},
        {qp::MessageButtons::YesNo, qp::MessageAnswer::Yes},
        {qp::MessageButtons::YesNoCancel, qp::MessageAnswer::Yes},
        {qp::MessageButtons::RetryCancel, qp::MessageAnswer::Cancel},
    };
    // With nobody to ask, each button set has a fixed answer: Ok or Yes where it is offered, but
    // Cancel for RetryCancel, so a caller that loops on Retry comes to an end.
    for (const auto& c : cases) EXPECT_EQ(qp::ShowOperatorMessage("ghDLL_Tallis is NULL", "", c.buttons), c.answer);
    EXPECT_TRUE(capture.Contains("ghDLL_Tallis is NULL"));
}

}  // namespace
