#pragma once
// The ground of the report list tests: the document, handed to the views and also the open one,
// with monitoring started, a fake clock at 03/07/2026 02:05:09 PM, a recording notifier, and a
// program and a log directory of their own. Header only: the folders that use it link the
// monitor library.
#include "TestSupport.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <gtest/gtest.h>
#include <string>

namespace test {

class ListDocFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetLocal(2026, 3, 7, 14, 5, 9);
        plat::SetClock(&m_clock);
        plat::SetNotifier(&m_notes);
        plat::SetProgramDirectory(m_home.path());
        m_doc.m_settings.m_strLogFileDir = m_logs.path();
        m_doc.m_settings.m_strOverwriteLog = "N";
        g_pMainDoc = &m_doc;
        g_bMonitoringStarted = true;
    }
    void TearDown() override
    {
        g_bMonitoringStarted = false;
        g_pMainDoc = nullptr;
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
        plat::SetClock(nullptr);
    }
    // Every notice's text so far, each followed by "|".
    std::string Notices() const
    {
        std::string all;
        for (const auto& n : m_notes.Notices())
            all += n.text + "|";
        return all;
    }

    TempDir m_home;
    TempDir m_logs;
    plat::FakeClock m_clock;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
};

} // namespace test
