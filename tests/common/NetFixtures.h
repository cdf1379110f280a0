#pragma once
// Fixtures of the tests that use the network: each test in a network namespace of its own.
#include "TestNet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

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

} // namespace test
