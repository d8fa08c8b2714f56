// The demo that scripts/run plays without a display, validated by the real
// driver in the host's JVM. The other validations through the host are cases
// of the end-to-end table, played on both toolkits.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

const char* kAssertLine = "assertConnectionDictionaryIsValid]";

TEST(HostValidation, TheShippedDemoRunsToAConfirmedConnection) {
    TemporaryHome home;
    HostRun run = runHost(home, {"--script", SIGNBOX_SOURCE_DIR "/host/demo/demo.script"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 3u) << run.out;  // two states, then the dictionary
    EXPECT_EQ(alertMessages(printed[1]).size(), 1u);
    EXPECT_EQ(stringAt(printed[2], {"JDBCDriverName"}), "org.h2.Driver");
    EXPECT_EQ(run.countErrLines(kAssertLine), 2) << run.err;
}

}  // namespace
}  // namespace hosttest
