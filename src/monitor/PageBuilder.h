#pragma once
// Line reader of the page builder: buffered, every kind of line end, bounded line length.
#include "platform/Types.h"

#include <functional>
#include <string>
#include <vector>

class CTextLineReader {
public:
    // bufferSize is also the longest line returned, its terminator included.
    explicit CTextLineReader(int bufferSize);
    ~CTextLineReader();
    CTextLineReader(const CTextLineReader&) = delete;
    CTextLineReader& operator=(const CTextLineReader&) = delete;

    // Only a regular file is opened; the open never blocks (a FIFO is refused).
    BOOL Open(const std::string& path);
    // The next non-empty line without its line end, and its number; 0 and an empty
    // text at the end of the file. CR LF, LF CR, CR CR and LF LF each end one line.
    UINT ReadLine(std::string& text);
    void Close();

    const std::string& OpenError() const { return m_strError; }
    // Where the warning for an over-long line goes; a message box unless replaced.
    std::function<void(const std::string& text)> m_onWarning;
    long long FileLength() const { return m_nFileLength; }

private:
    int Next();
    int Peek();
    bool Fill();

    int m_nBufferSize;
    int m_fd = -1;
    long long m_nFileLength = 0;
    std::vector<char> m_buffer;
    int m_nValid = 0;
    int m_nPos = 0;
    long long m_nFilePos = 0;
    bool m_bEof = false;
    UINT m_nLine = 0;
    bool m_bWarned = false;  // the over-long-line warning of this file has been given
    std::string m_strError;
};

// Builds base.shtml from the template base.htm in directory dir (the program directory
// for CMainDoc::GenerateWebPage); TRUE when the page was replaced.
BOOL BuildWebPage(const std::string& dir, const std::string& base);
