// The exit leak check of the AddressSanitizer build, on a program that writes a JPEG through
// Qt's plugin: a leak is reported, none is not, and the checker itself never gives up.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LeakCheck, AProgramThatWroteAJpegGetsItsLeakReportedAndPassesWithoutOne)
{
    struct Case { const char* mode; bool leaks; };
    for (const Case c : {Case {"clean", false}, Case {"leak", true}}) {
        SCOPED_TRACE(c.mode);
        std::string out;
        const int rc = test::Run(std::string(TOLVANE_BINARY_DIR) + "/jpeg_leak_demo " + c.mode + " 2>&1", &out);
        EXPECT_NE(out.find("wrote a JPEG\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Tracer caught signal"), std::string::npos) << out;
        EXPECT_EQ(out.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << out;
        EXPECT_EQ(out.find("TOLVANE_ASAN_TLS_LIBS"), std::string::npos) << out;
        if (c.leaks) {
            EXPECT_NE(rc, 0) << out;
            EXPECT_NE(out.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << out;
            const size_t report = out.find("Direct leak of 4242 byte(s) in 1 object(s) allocated from:");
            ASSERT_NE(report, std::string::npos) << out;
            EXPECT_NE(out.find("LeakABlock", report), std::string::npos) << out;
            EXPECT_NE(out.find("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)."), std::string::npos) << out;
        } else {
            EXPECT_EQ(rc, 0) << out;
            EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
        }
    }
}

// The end check of every program in this build refuses a dynamic TLS block, naming its library,
// before the leak check could misread it.
TEST(LeakCheck, AProgramLeftWithADynamicTlsBlockFailsNamingItsLibrary)
{
    const std::string module = std::string(TOLVANE_BINARY_DIR) + "/libleakcheck_tls.so";
    std::string out;
    const int rc = test::Run(std::string(TOLVANE_BINARY_DIR) + "/jpeg_leak_demo dlopen " + module + " 2>&1", &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("the module's TLS used 1 time(s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(module + ": its thread-local storage is a dynamic block, which the exit leak check "
                                "misreads; add it to TOLVANE_ASAN_TLS_LIBS\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
}

} // namespace
