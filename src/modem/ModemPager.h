#pragma once
// What the alert dispatch asks of the modem pager.
#include <string>

class IModemPager {
public:
    virtual ~IModemPager() = default;
    // Runs one complete page on the UI thread (dispatching messages meanwhile) and returns
    // whether the service acknowledged the block. A page asked for while one runs is
    // refused at once (false). The caller pauses and resumes monitoring around it.
    virtual bool modemPage(const std::string& pagerId, const std::string& message) = 0;
};
