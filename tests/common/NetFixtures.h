#pragma once
// Fixtures of the tests that use the network: each test in a network namespace of its own.
#include "TestNet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace test {

// Loopback alone: fixed ports cannot clash with anyone, and nothing leaves the machine.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok());
        m_scope = std::make_unique<test::NetnsScope>(m_net.name());
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override { m_scope.reset(); }
    test::LoopbackNet m_net;
    std::unique_ptr<test::NetnsScope> m_scope;
};

// On the client side of the test network (its peers and its blackhole address).
class TestNetClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_net.ok()) << m_net.error();
        m_scope = std::make_unique<test::NetnsScope>(m_net.client());
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override { m_scope.reset(); }
    test::TestNet m_net;
    std::unique_ptr<test::NetnsScope> m_scope;
};

// A namespace's private hosts and resolver files (/etc/netns/<ns>/), which `ip netns exec`
// gives the programs it runs; removed by the destructor.
class NetnsFiles {
public:
    NetnsFiles(const std::string& ns, const std::string& hosts, const std::string& resolv)
        : m_dir("/etc/netns/" + ns)
    {
        Run("mkdir -p '" + m_dir + "'");
        WriteFile(m_dir + "/hosts", hosts);
        WriteFile(m_dir + "/resolv.conf", resolv);
    }
    ~NetnsFiles() { Run("rm -rf '" + m_dir + "'"); }
    NetnsFiles(const NetnsFiles&) = delete;
    NetnsFiles& operator=(const NetnsFiles&) = delete;

private:
    std::string m_dir;
};

// Runs one test of this program in ns (under `ip netns exec`, so with the namespace's files),
// disabled tests included; passes when that test did.
inline void RunChildTest(const std::string& ns, const std::string& filter)
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    const std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    std::string out;
    const int rc = Run(TestNet::In(ns, self + " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1"), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace test
