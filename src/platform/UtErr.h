#pragma once
// Result codes of the socket clients and their texts for the user.
#include <string>

// Codes the socket clients return; the others in the table are reported by later protocols.
enum UtResult : int {
    UTE_SUCCESS = 0,
    UTE_ERROR = 1,
    UTE_CONNECT_FAILED = 2,
    UTE_CONNECT_REJECTED = 3,
    UTE_CONNECT_TERMINATED = 4,
    UTE_CONNECT_TIMEOUT = 5,
    UTE_NOCONNECTION = 6,
    UTE_NAME_LOOKUP_FAILED = 7,
    UTE_SOCK_ALREADY_OPEN = 16,
    UTE_SOCK_CREATE_FAILED = 17,
    UTE_SOCK_CONNECT_FAILED = 19,
    UTE_SOCK_TIMEOUT = 20,
    UTE_SOCK_RECEIVE_ERROR = 21,
    UTE_SOCK_SEND_ERROR = 22,
    UTE_FILE_WRITE_ERROR = 30,
    UTE_BUFFER_TOO_SHORT = 35,
    UTE_NULL_PARAM = 36,
    UTE_ABORTED = 98,
    UTE_BAD_HOSTNAME = 99,
    UTE_INVALID_ADDRESS = 100,
};

class CUT_ERR {
public:
    static constexpr int kCount = 152;
    // The text for a code; codes outside the table get a fixed out-of-range text.
    static std::string GetErrorString(int code);
};
